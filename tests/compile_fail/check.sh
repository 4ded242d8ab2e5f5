#!/usr/bin/env bash
# Compiles one source that must not compile and checks that the compiler says why: the text
# after "// expect: " on the source's first line must appear in the diagnostics.
#   check.sh <compiler> <source> <include flags...>
set -uo pipefail
compiler="$1" source="$2"
shift 2
expected=$(sed -n '1s|^// expect: ||p' "$source")
if [ -z "$expected" ]; then
  echo "$source: no '// expect: ' line" >&2
  exit 2
fi
output=$("$compiler" -std=c++17 -fsyntax-only "$@" "$source" 2>&1)
if [ $? -eq 0 ]; then
  echo "$source compiled, but must not"
  exit 1
fi
if ! grep -qF -- "$expected" <<<"$output"; then
  echo "$source failed without saying: $expected"
  echo "$output" | head -40
  exit 1
fi
echo "refused as expected: $expected"
