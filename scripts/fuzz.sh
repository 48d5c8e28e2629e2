#!/usr/bin/env bash
# Builds the libFuzzer targets (ASan and UBSan) in build-fuzz and runs each
# for a bounded time on a copy of its seed corpus, all three side by side.
# Prints the executions run per target; fails on any crash, leak, sanitizer
# report or broken invariant.
#   FUZZ_SECONDS  time per target (default 60)
. "$(dirname "$0")/stop-on-failure.bash"
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
targets=(fuzz_hex_loader fuzz_binary_loader fuzz_machine_description)

. scripts/packages.bash

have_fuzzer_runtime() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local lib
  lib="$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null)"
  [ -f "$lib" ]
}
if ! have_fuzzer_runtime; then
  install_packages clang libclang-rt-14-dev
  have_fuzzer_runtime || { echo "fuzz: no libFuzzer runtime for clang++" >&2; exit 1; }
fi

CXX=clang++ cmake -S . -B build-fuzz -DMERIDOX_FUZZ=ON -DMERIDOX_TESTS=OFF -DMERIDOX_BENCH=OFF >/dev/null
cmake --build build-fuzz -j2 --target "${targets[@]}"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/meridox-fuzzrun-XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

for t in "${targets[@]}"; do
  mkdir -p "$scratch/$t/corpus" "$scratch/$t/artifacts"
  cp fuzz/corpus/"$t"/* "$scratch/$t/corpus/"
done
# A full-size image whose block names the fuzzers' drive: too big for the
# repository, cheap to make.
{
  head -c 524240 /dev/zero
  printf 'TALVERO CRW-4816A       1.00'
  head -c 20 /dev/zero
} >"$scratch/fuzz_binary_loader/corpus/full.bin"

max_len() {
  case "$1" in
    fuzz_binary_loader) echo 614400 ;;
    *) echo 8192 ;;
  esac
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
for t in "${targets[@]}"; do
  ./build-fuzz/"$t" "$scratch/$t/corpus" \
    -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=30 \
    -print_final_stats=1 -artifact_prefix="$scratch/$t/artifacts/" \
    >"$scratch/$t/log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  status=0
  wait "${pids[$i]}" || status=$?
  log="$scratch/$t/log"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  printf '%-26s executions: %s\n' "$t" "${runs:-unknown}"
  if [ "$status" -ne 0 ] || [ -z "$runs" ] || [ -n "$(ls -A "$scratch/$t/artifacts")" ] ||
    grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|invariant failed' "$log"; then
    failed=1
    echo "fuzz: $t FAILED (exit status $status); its log:" >&2
    tail -n 60 "$log" >&2
    for a in "$scratch/$t/artifacts"/*; do
      [ -e "$a" ] || continue
      mkdir -p build-fuzz/artifacts
      cp "$a" build-fuzz/artifacts/
      echo "fuzz: input kept as build-fuzz/artifacts/$(basename "$a")" >&2
    done
  fi
done
pids=()
exit "$failed"
