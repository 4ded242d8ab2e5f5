#!/usr/bin/env bash
# Builds the Debian packages of the toolkit, checks their contents and dependencies, unpacks
# them into a scratch root, and builds and imports modules against that installation: with
# find_package from a project outside the source tree, and with pkg-config.
#   check.sh <source dir> <scratch dir> <python>
set -euo pipefail
source_dir="$1" work="$2" python="$3"
rm -rf "$work"
mkdir -p "$work"
jobs=$(nproc)
quiet() {  # runs a command, showing its output only when it fails
  "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log" >&2; return 1; }
}

# The packages: a Release build of the library alone, installed under /usr.
quiet cmake -S "$source_dir" -B "$work/toolkit" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DPython3_EXECUTABLE="$python" -DCORVANE_PYTHON_BUILD_TESTS=OFF \
      -DCORVANE_PYTHON_BUILD_EXAMPLES=OFF -DCORVANE_PYTHON_BUILD_BENCHMARKS=OFF
quiet cmake --build "$work/toolkit" -j "$jobs"
(cd "$work/toolkit" && quiet cpack -G DEB)
runtime=$(echo "$work"/toolkit/libcorvane-python0_*_amd64.deb)
dev=$(echo "$work"/toolkit/libcorvane-python-dev_*_amd64.deb)
test -f "$runtime" && test -f "$dev"

field() { dpkg-deb -f "$1" "$2"; }
expect() {  # expect <description> <text> <extended regex>
  if ! grep -Eq "$3" <<<"$2"; then echo "packaging: $1: '$2' does not match '$3'" >&2; exit 1; fi
}
expect "runtime dependencies" "$(field "$runtime" Depends)" "libc6 \(>= [0-9.]+\)"
expect "runtime dependencies" "$(field "$runtime" Depends)" "libstdc\+\+6"
expect "runtime dependencies" "$(field "$runtime" Depends)" "python3\.11"
version=$(field "$runtime" Version)
expect "development dependencies" "$(field "$dev" Depends)" "libcorvane-python0 \(= $version\)"
expect "development dependencies" "$(field "$dev" Depends)" "python3\.11-dev"
# The runtime package holds the library and its SONAME link only; the rest is development's.
runtime_files=$(dpkg-deb -c "$runtime" | awk '{print $6}' | grep -v '/$')
expect "runtime files" "$(echo $runtime_files)" \
       "^\./usr/lib/x86_64-linux-gnu/libcorvane_python\.so\.0 \./usr/lib/x86_64-linux-gnu/libcorvane_python\.so\.0\.[0-9]+\.[0-9]+$"
dev_files=$(dpkg-deb -c "$dev" | awk '{print $6}')
for wanted in ./usr/include/corvane/python.hpp ./usr/lib/x86_64-linux-gnu/libcorvane_python.so \
              ./usr/bin/corvane-python-stubgen \
              ./usr/lib/x86_64-linux-gnu/cmake/corvane_python/corvane_pythonConfig.cmake \
              ./usr/lib/x86_64-linux-gnu/pkgconfig/corvane-python.pc; do
  expect "development files" "$dev_files" "^$(sed 's/[.]/\\./g' <<<"$wanted")$"
done
# The dependencies exist in the machine's archive (a simulation: nothing is installed).
if command -v apt-get >/dev/null; then
  apt-get install --simulate -qq "$runtime" "$dev" >"$work/simulate.txt" 2>&1 ||
    { cat "$work/simulate.txt" >&2; echo "packaging: the dependencies do not resolve" >&2; exit 1; }
fi

root="$work/root"
dpkg -x "$runtime" "$root"
dpkg -x "$dev" "$root"
libdir="$root/usr/lib/x86_64-linux-gnu"
soname=$(readelf -d "$(echo "$libdir"/libcorvane_python.so.0.*)" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
expect "SONAME" "$soname" "^libcorvane_python\.so\.0$"

# find_package from a project outside the tree, with link-time optimisation and stripping.
quiet cmake -S "$source_dir/tests/packaging/project" -B "$work/project" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_PREFIX_PATH="$root/usr" -DPython3_EXECUTABLE="$python" \
      -DCMAKE_INSTALL_PREFIX="$work/installed" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
quiet cmake --build "$work/project" -j "$jobs"
module=$(echo "$work"/project/packaged.cpython-*.so)
grep -q -- "-flto" "$work/project/compile_commands.json" ||
  { echo "packaging: LTO was asked for and the module is compiled without -flto" >&2; exit 1; }
if readelf -S "$module" | grep -q '\.symtab'; then
  echo "packaging: STRIP was asked for and the Release module keeps its symbol table" >&2; exit 1
fi
run_import() {  # run_import <directory of the module>
  PYTHONPATH="$1" "$python" -c "
import packaged
assert packaged.greet(name='deb') == 'hello deb'
c = packaged.Counter()
assert c.bump() == 1 and c.bump(by=4) == 5
"
}
run_import "$work/project"
# STUBS: the installed generator wrote the module's stub beside it.
stub="$work/project/packaged.pyi"
grep -q "def greet(name: str) -> str: ..." "$stub" ||
  { echo "packaging: the stub of the module lacks greet:" >&2; cat "$stub" >&2; exit 1; }
grep -q "def bump(self, by: int = ...) -> int: ..." "$stub" ||
  { echo "packaging: the stub of the module lacks Counter.bump:" >&2; cat "$stub" >&2; exit 1; }
# An empty entry makes the loader search the current directory. (In the build tree CMake ends
# the run path of a target it installs with one, where install edits it in place.)
no_empty_run_path_entry() {
  local path
  path=$(readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  if [[ "$path" =~ (^|:)(:|$) ]]; then
    echo "packaging: $1 has an empty run path entry: '$path'" >&2
    exit 1
  fi
}
# Installed, the module finds the library through its run path.
quiet cmake --install "$work/project"
installed=$(echo "$work"/installed/site/packaged.cpython-*.so)
expect "installed run path" "$(readelf -d "$installed" | grep -E 'RUNPATH|RPATH')" "\[$libdir\]"
no_empty_run_path_entry "$installed"
run_import "$work/installed/site"

# pkg-config, with a plain compiler command.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
suffix=$("$python" -c "import sysconfig; print(sysconfig.get_config_var('EXT_SUFFIX'))")
mkdir -p "$work/pkgconfig"
# shellcheck disable=SC2046
g++ -std=c++17 -O1 -shared -fPIC -fvisibility=hidden "$source_dir/tests/packaging/project/packaged.cpp" \
    $(pkg-config --cflags --libs corvane-python) -Wl,-rpath,"$(pkg-config --variable=libdir corvane-python)" \
    -o "$work/pkgconfig/packaged$suffix"
run_import "$work/pkgconfig"
echo "packaging ok: $(basename "$runtime") $(basename "$dev")"
