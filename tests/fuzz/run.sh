#!/usr/bin/env bash
# Runs the call fuzzer for CORVANE_FUZZ_SECONDS seconds (60 unless set) from the seed corpus
# and the working corpus, and prints one summary line (also written to fuzz-summary.txt in the
# build directory). A finding fails the run: its input is kept in <build dir>/findings, and the
# lines that report it and the command that reproduces it are printed.
#   run.sh <fuzzer> <seed corpus> <build dir>
set -uo pipefail
fuzzer="$1" seeds="$2" build="$3"
seconds="${CORVANE_FUZZ_SECONDS:-60}"
corpus="$build/corpus" findings="$build/findings" log="$build/fuzz.log"
summary="$build/fuzz-summary.txt"
mkdir -p "$corpus" "$findings"
rm -f "$summary"

"$fuzzer" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -detect_leaks=0 \
  -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds" >"$log" 2>&1
rc=$?

value() { sed -n "s/^stat::$1: *//p" "$log" | tail -n 1; }
execs=$(value number_of_executed_units)
rate=$(value average_exec_per_sec)
inputs=$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' "$log" | tail -n 1)
artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)

if [ "$rc" -eq 0 ] && [ -z "$artifact" ]; then
  line="fuzz: ${execs:-?} executions in $seconds s, ${rate:-?} per second, corpus of ${inputs:-?} inputs, no finding"
  echo "$line" | tee "$summary"
  exit 0
fi

# The report: the fuzzer's own lines about the call, then the sanitizer's or libFuzzer's.
start=$(grep -n -m 1 -E '^== call fuzzer finding|^==[0-9]+==ERROR|runtime error:|^==[0-9]+== ERROR: libFuzzer' "$log" | cut -d: -f1)
if [ -n "$start" ]; then
  sed -n "${start},\$p" "$log" | head -n 80
else
  tail -n 80 "$log"
fi
echo "full log: $log"
if [ -n "$artifact" ]; then
  echo "reproduce: CORVANE_FUZZ_TRACE=1 $fuzzer $artifact"
fi
line="fuzz: FINDING after ${execs:-?} executions (${rate:-?} per second, exit status $rc): ${artifact:-no input written}"
echo "$line" | tee "$summary"
exit 1
