#!/usr/bin/env bash
# Compiles one source that must not compile and checks that the compiler says why: the text
# after "// expect: " on the source's first line must appear in the diagnostics, and so must
# the text of each "// expect: " line right after it (the type a message is about, say).
#   check.sh <compiler> <source> <include flags...>
set -uo pipefail
compiler="$1" source="$2"
shift 2
mapfile -t expected < <(sed -n '/^\/\/ expect: /!q; s|^// expect: ||p' "$source")
if [ ${#expected[@]} -eq 0 ]; then
  echo "$source: no '// expect: ' line" >&2
  exit 2
fi
output=$("$compiler" -std=c++17 -fsyntax-only "$@" "$source" 2>&1)
if [ $? -eq 0 ]; then
  echo "$source compiled, but must not"
  exit 1
fi
for text in "${expected[@]}"; do
  if ! grep -qF -- "$text" <<<"$output"; then
    echo "$source failed without saying: $text"
    echo "$output" | head -40
    exit 1
  fi
done
printf 'refused as expected: %s\n' "${expected[@]}"
