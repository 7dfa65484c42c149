#!/usr/bin/env bash
# Checks the C++ files' formatting, the page's formatting and lint and those of the JavaScript
# outside it (templates, tools, tests, benchmarks), builds everything and runs
# every test: the main build, then the core's tests again under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer, then the fuzz targets (scripts/fuzz.sh:
# every kept input, then a short fuzzing run of each target).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --test

# Every C++ file as the repository's .clang-format writes it, and no loop between the folders
# of src/ (the build refuses an include that points up; this prints the layers).
bash scripts/check-format.sh
bash scripts/include-graph.sh
# The page's TypeScript as Prettier writes it, and clean under ESLint (no import circle, its
# layers); then the JavaScript outside the page the same way.
bash scripts/check-web.sh
bash scripts/check-js.sh

jobs=$(nproc)
# Every time limit of the tests (ctest's per test, the test programs' own waits) only guards
# against a hang and is stretched by GD_TEST_TIME_SCALE (default 1): a slower machine sets more.
export GD_TEST_TIME_SCALE="${GD_TEST_TIME_SCALE:-1}"
timeout=$(awk -v s="$GD_TEST_TIME_SCALE" 'BEGIN { t = 1800 * s; print (t == int(t)) ? t : int(t) + 1 }')
# The test build: the application with its test hooks (automation only with the test
# environment's consent); scripts/run.sh builds it without them.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGD_TEST_HOOKS=ON \
  -DGD_TEST_TIME_SCALE="$GD_TEST_TIME_SCALE" >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout "$timeout"

# The headless domains' test programs, one per folder of tests/, under the sanitizers. These
# builds are test builds too: their bridge driver has its test hooks, and their chats hold less
# than a release's (src/projects/chat.h), so that the tests of a full chat, which the main build
# runs at the full size, take minutes and not a quarter of an hour there.
domains="app bridge core http settings process projects agents engine sfx service"
targets=$(printf '%s_tests ' $domains)
labels=$(printf '%s|' $domains)
for kind in asan tsan; do
  case "$kind" in
    asan) flags="address,undefined" ;;
    tsan) flags="thread" ;;
  esac
  cmake -S . -B "build-$kind" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGD_SANITIZE="$flags" \
    -DGD_TEST_HOOKS=ON -DGD_BUILD_SHELL=OFF -DGD_BUILD_BENCH=OFF \
    -DGD_TEST_TIME_SCALE="$GD_TEST_TIME_SCALE" >/dev/null
  cmake --build "build-$kind" -j "$jobs" \
    --target $targets
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 TSAN_OPTIONS=halt_on_error=1 \
    ctest --test-dir "build-$kind" --output-on-failure -j "$jobs" --timeout "$timeout" \
    -L "${labels%|}" -LE engine_real
done

bash scripts/fuzz.sh
