#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer,
# replays every kept input (the seeds of fuzz/corpus and the crash inputs of fuzz/regressions),
# then fuzzes each target for a fixed time.
#   scripts/fuzz.sh                    every target, FUZZ_SECONDS (25) each
#   scripts/fuzz.sh 3600 media_request one target for an hour
# FUZZ_SEED (default 1) makes a run repeat the same search; FUZZ_SEED=0 takes a fresh one.
# New inputs the fuzzer finds go to build-fuzz/corpus/<target>; a crash input to
# build-fuzz/findings/<target>/, to be kept in fuzz/regressions/<target>/ once it is fixed.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-${FUZZ_SECONDS:-25}}"
shift || true
seed="${FUZZ_SEED:-1}"
jobs=$(nproc)

# The whole core, built by clang with the fuzzer's instrumentation and both sanitizers; the
# window, the tests and the benchmarks are left out.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGD_BUILD_FUZZ=ON -DGD_SANITIZE=fuzzer-no-link,address,undefined -DGD_BUILD_SHELL=OFF \
  -DGD_BUILD_BENCH=OFF -DBUILD_TESTING=OFF >/dev/null || exit 1
cmake --build build-fuzz -j "$jobs" --target fuzz_targets || exit 1

if [ "$#" -gt 0 ]; then
  targets="$*"
else
  targets=$(cd fuzz && ls *_fuzz.cpp | sed 's/_fuzz\.cpp$//')
fi

# Inputs that still crash until a fix another change brings has landed: "target/file reason".
# They are replayed every time; a listed input that no longer crashes is reported, so that its
# line can go.
known_open() {
  grep -v '^#' fuzz/regressions/known-open.txt 2>/dev/null | awk 'NF {print $1}'
}

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

passed=0
failed=0
for target in $targets; do
  program="build-fuzz/fuzz/fuzz_$target"
  if [ ! -x "$program" ]; then
    echo "fuzz: no target $target"
    failed=$((failed + 1))
    continue
  fi
  ok=1

  # Every kept input, each run once in full.
  inputs=()
  for f in fuzz/corpus/"$target"/* fuzz/regressions/"$target"/*; do
    [ -f "$f" ] || continue
    if known_open | grep -qxF "${f#fuzz/regressions/}"; then
      if { "$program" "$f" >"build-fuzz/$target-known.log" 2>&1; } 2>/dev/null; then
        echo "fuzz: $target: ${f#fuzz/regressions/} no longer crashes; remove it from" \
          "fuzz/regressions/known-open.txt"
      else
        echo "fuzz: $target: ${f#fuzz/regressions/} still crashes (known, see" \
          "fuzz/regressions/known-open.txt)"
      fi
      continue
    fi
    inputs+=("$f")
  done
  if [ "${#inputs[@]}" -gt 0 ] &&
    ! "$program" "${inputs[@]}" >"build-fuzz/$target-replay.log" 2>&1; then
    echo "fuzz: $target: a kept input fails; see build-fuzz/$target-replay.log"
    tail -n 40 "build-fuzz/$target-replay.log"
    ok=0
  fi

  # New inputs go to the build folder; the seeds in fuzz/corpus stay as they are.
  if [ "$ok" = 1 ]; then
    mkdir -p "build-fuzz/corpus/$target" "build-fuzz/findings/$target"
    if ! "$program" -max_total_time="$seconds" -seed="$seed" -timeout=20 -rss_limit_mb=2048 \
      -max_len=4096 -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$target/" \
      "build-fuzz/corpus/$target" "fuzz/corpus/$target" >"build-fuzz/$target-fuzz.log" 2>&1; then
      echo "fuzz: $target found a failing input in build-fuzz/findings/$target/;" \
        "log: build-fuzz/$target-fuzz.log"
      tail -n 60 "build-fuzz/$target-fuzz.log"
      ok=0
    fi
  fi

  if [ "$ok" = 1 ]; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/$target-fuzz.log" |
      grep -o '[0-9]*$')
    echo "fuzz: $target: ${#inputs[@]} kept inputs replayed, ${runs:-?} runs in ${seconds}s," \
      "nothing found"
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" = 0 ]
