#!/usr/bin/env bash
# Writes the stub of one test module with tools/corvane_stubgen.py and checks it against the
# module with mypy's stubtest, using the allowlist the generator writes with it.
set -euo pipefail
python="$1" generator="$2" module_dir="$3" out="$4" module="$5"
rm -rf "$out"
mkdir -p "$out"
"$python" "$generator" "$module" -o "$out" --path "$module_dir" --allowlist "$out/allowlist.txt"
# From the output directory, so that no configuration file of the tree reaches mypy.
cd "$out"
MYPYPATH="$out" PYTHONPATH="$module_dir" "$python" -m mypy.stubtest --allowlist allowlist.txt "$module"
