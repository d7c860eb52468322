#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a set time each.
#   scripts/run-fuzz.sh BUILD_DIR [SECONDS]   (make fuzz; FUZZ_SECONDS, default 60)
# Seeds are read from tests/fuzz/corpus/<name>/ and never written; new inputs
# go to BUILD_DIR/corpus/<name>/, anything a target finds (crash, leak,
# time-out, out of memory) to BUILD_DIR/findings/<name>/, the full output to
# BUILD_DIR/logs/<name>.log. Prints executions per second and findings per
# target; fails when any target found something.
set -uo pipefail

build=${1:?usage: run-fuzz.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)

shopt -s nullglob
targets=("$build"/fuzzers/fuzz_*)
if ((${#targets[@]} == 0)); then
  echo "run-fuzz: no fuzz targets in $build/fuzzers" >&2
  exit 1
fi

mkdir -p "$build/logs"
failed=0
printf '%-22s %12s %12s %9s\n' target executions exec/s findings
for exe in "${targets[@]}"; do
  name=$(basename "$exe")
  short=${name#fuzz_}
  corpus="$build/corpus/$short"
  findings="$build/findings/$short"
  log="$build/logs/$name.log"
  mkdir -p "$corpus" "$findings"
  seeds=()
  [ -d "$root/tests/fuzz/corpus/$short" ] && seeds=("$root/tests/fuzz/corpus/$short")
  dict=()
  [ -f "$root/tests/fuzz/$short.dict" ] && dict=("-dict=$root/tests/fuzz/$short.dict")
  before=$(find "$findings" -type f | sort)

  # -timeout: an input that takes longer is a hang and counts as a finding.
  (cd "$build" && "$exe" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$findings/" "${dict[@]}" "$corpus" "${seeds[@]}") >"$log" 2>&1
  status=$?

  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(grep -o 'exec/s: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  new=$(comm -13 <(echo "$before") <(find "$findings" -type f | sort) | sed '/^$/d')
  found=$(printf '%s' "$new" | grep -c . || true)
  printf '%-22s %12s %12s %9s\n' "$short" "${runs:-?}" "${rate:-?}" "$found"
  if ((status != 0 || found > 0)); then
    failed=1
    echo "  exit status $status; log: $log" >&2
    [ -n "$new" ] && printf '  finding: %s\n' $new >&2
    grep -m1 -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|fuzz_[a-z_]+: ' "$log" | sed 's/^/  /' >&2
  fi
done
exit $failed
