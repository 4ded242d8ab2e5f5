#!/usr/bin/env bash
# Configuring the tests for an interpreter that cannot import pytest fails at once and says how
# to install it; without the tests the same interpreter is fine.
set -euo pipefail
source_dir="$1" binary_dir="$2" python="$3"
rm -rf "$binary_dir"
mkdir -p "$binary_dir"
# The same interpreter without its site directories, where Debian's pytest lives.
cat >"$binary_dir/python-without-site" <<WRAPPER
#!/bin/sh
unset PYTHONPATH
exec "$python" -S "\$@"
WRAPPER
chmod +x "$binary_dir/python-without-site"
without_site="$binary_dir/python-without-site"

if cmake -S "$source_dir" -B "$binary_dir/with-tests" -DPython3_EXECUTABLE="$without_site" \
     -DCORVANE_PYTHON_BUILD_EXAMPLES=OFF -DCORVANE_PYTHON_BUILD_BENCHMARKS=OFF >"$binary_dir/out" 2>&1; then
  echo "configuring the tests succeeded for an interpreter without pytest"
  exit 1
fi
for expected in "The Python tests need pytest, and $without_site cannot import it" \
                "ModuleNotFoundError: No module named 'pytest'" \
                "Install it for that interpreter:" "apt-get install python3-pytest"; do
  # CMake wraps long messages: compare with the whitespace folded.
  if ! tr -s ' \n' '  ' <"$binary_dir/out" | grep -qF "$expected"; then
    echo "the message lacks: $expected"
    cat "$binary_dir/out"
    exit 1
  fi
done

cmake -S "$source_dir" -B "$binary_dir/without-tests" -DPython3_EXECUTABLE="$without_site" \
      -DCORVANE_PYTHON_BUILD_TESTS=OFF -DCORVANE_PYTHON_BUILD_EXAMPLES=OFF \
      -DCORVANE_PYTHON_BUILD_BENCHMARKS=OFF >/dev/null
rm -rf "$binary_dir"
echo "missing pytest: configuring the tests fails with the install command"
