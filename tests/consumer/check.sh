#!/usr/bin/env bash
# Configures and builds tests/consumer against this source tree, then imports its module.
set -euo pipefail
source_dir="$1" binary_dir="$2" python="$3"
cmake -S "$source_dir/tests/consumer" -B "$binary_dir" -DCORVANE_PYTHON_SOURCE_DIR="$source_dir" \
      -DPython3_EXECUTABLE="$python" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$binary_dir" -j "$(nproc)" >/dev/null
# The toolkit's own tests and examples are not built inside someone else's project.
test ! -e "$binary_dir/corvane-python/tests"
cd "$binary_dir"
PYTHONPATH="$binary_dir" "$python" -c "import consumer; assert consumer.twice(21) == 42; print('consumer ok')"
