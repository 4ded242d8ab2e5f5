#!/usr/bin/env bash
# Configures and builds tests/consumer against this source tree, then imports its module; and
# checks the optimisation of the toolkit's targets in a consumer's build with and without a
# build type.
set -euo pipefail
source_dir="$1" binary_dir="$2" python="$3"
configure() {  # configure <binary dir> <cmake arguments>...
  local dir="$1"
  shift
  cmake -S "$source_dir/tests/consumer" -B "$dir" -DCORVANE_PYTHON_SOURCE_DIR="$source_dir" \
        -DPython3_EXECUTABLE="$python" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@" >/dev/null
}

# The compile commands of the library and the module, in a build configured with the given
# arguments, hold every flag of <wanted> and none of <unwanted> (each a space-separated list).
check_optimisation() {  # check_optimisation <name> <wanted> <unwanted> <cmake arguments>...
  local name="$1" wanted="$2" unwanted="$3"
  shift 3
  configure "$binary_dir-$name" "$@"
  "$python" - "$binary_dir-$name/compile_commands.json" "$name" "$wanted" "$unwanted" <<'PY'
import json, shlex, sys
path, name, wanted, unwanted = sys.argv[1], sys.argv[2], sys.argv[3].split(), sys.argv[4].split()
commands = json.load(open(path))
files = {c["file"].rsplit("/", 1)[-1] for c in commands}
assert "consumer.cpp" in files and len(files) > 1, f"{name}: library or module missing: {files}"
for c in commands:
    flags = shlex.split(c["command"])
    missing = [f for f in wanted if f not in flags]
    present = [f for f in unwanted if f in flags]
    assert not missing and not present, f"{name}: {c['file']} lacks {missing} or has {present}"
print(f"consumer {name}: {' '.join(wanted)} and no {' '.join(unwanted) or '-'}")
PY
}
check_optimisation no-build-type "-O2" "-O0 -O1 -O3"
check_optimisation release "-O3" "-O2" -DCMAKE_BUILD_TYPE=Release
check_optimisation debug "-g" "-O2" -DCMAKE_BUILD_TYPE=Debug
check_optimisation own-flags "-O1" "-O2" -DCMAKE_CXX_FLAGS=-O1
rm -rf "$binary_dir"-no-build-type "$binary_dir"-release "$binary_dir"-debug "$binary_dir"-own-flags

configure "$binary_dir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$binary_dir" -j "$(nproc)" >/dev/null
# The toolkit's own tests and examples are not built inside someone else's project.
test ! -e "$binary_dir/corvane-python/tests"
# The module finds the library relative to itself: the build tree may move as a whole.
runpath=$(readelf -d "$binary_dir"/consumer.cpython-*.so | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
case "$runpath" in
  '$ORIGIN/'*) ;;
  *) echo "consumer: the module's run path is not relative to it: '$runpath'" >&2; exit 1 ;;
esac
moved="$binary_dir-moved"
rm -rf "$moved"
mv "$binary_dir" "$moved"
cd "$moved"
PYTHONPATH="$moved" "$python" -c "import consumer; assert consumer.twice(21) == 42; print('consumer ok')"
cd /
mv "$moved" "$binary_dir"
