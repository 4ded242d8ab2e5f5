#!/usr/bin/env bash
# Fails when the runtime library exports a symbol outside the corvane::python interface.
set -euo pipefail
library="$1"
stray=$(nm -D --defined-only -C "$library" | awk '{ $1=""; $2=""; sub(/^  /, ""); print }' \
        | grep -v -E 'corvane::python' | grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' || true)
if [ -n "$stray" ]; then
  echo "symbols exported outside the interface:"
  echo "$stray"
  exit 1
fi
echo "exports: only corvane::python"
