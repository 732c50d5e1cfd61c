#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the plain build (unit, corpus and
# interop tests), the unit and corpus tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the worker tests under ThreadSanitizer, and the fuzzers'
# regression fixtures when clang is present.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
jobs="$(nproc)"
# Every tree is built from nothing: precompiled headers pay off there, and the sanitizer trees
# carry line tables only (their reports still name file and line; full debug information
# lengthens every compile and link).
lines_only=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
# seed_costs TREE: ctest starts the longest tests first only from the times of a run before; a
# tree built from nothing has none, so it starts from the times kept in tests/ctest_costs.txt
# (ctest's own format: test, runs, seconds of a plain run). Tests missing there start last.
seed_costs() {
  local data="$1/Testing/Temporary/CTestCostData.txt"
  if [ ! -f "$data" ]; then
    mkdir -p "$(dirname "$data")"
    cp tests/ctest_costs.txt "$data"
  fi
}

if command -v clang++ >/dev/null; then
  echo "== fuzzers (regression fixtures)"
  CC=clang CXX=clang++ bash scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=Debug -DVX_FUZZ=ON -DVX_TESTS=OFF -DVX_BENCH=OFF \
    -DVX_PCH=ON "${lines_only[@]}"
  (cd build-fuzz && ctest --output-on-failure -j "$jobs" --timeout 900 --no-tests=ignore)
fi

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON -DVX_BENCH=OFF -DVX_PCH=ON "${lines_only[@]}"
seed_costs build-asan
# An unoptimised sanitizer build takes several times a plain one's time: the test that repairs
# a package holding a gigabyte of spaces takes five minutes there alone, and past fifteen
# beside the other long tests that start with it on a busy machine.
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs" --timeout 1800 -E 'Interop')


echo "== ThreadSanitizer (the workers and their hand-over)"
cmake -S "$root" -B build-tsan -DCMAKE_BUILD_TYPE=None -DVX_BENCH=OFF -DVX_PCH=ON \
  -DCMAKE_C_FLAGS="-O1 -fsanitize=thread" -DCMAKE_CXX_FLAGS="-O1 -fsanitize=thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build-tsan -j "$jobs" --target vx_test_workers vx_test_shell_mfs_gui vx_test_shell_fill_stress \
  vx_test_xlswriter vx_test_conversions vx_test_platform
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/workers/vx_test_workers
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/platform/vx_test_platform --gtest_filter='BufferRelay.*'
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/xlswriter/vx_test_xlswriter --gtest_filter='XlsxPackage.*'
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/conversions/vx_test_conversions --gtest_filter='PackageReader.Big*:WebArchive.Big*'
TSAN_OPTIONS="halt_on_error=1 report_signal_unsafe=0 suppressions=$root/tests/shell/mfs_gui/tsan.supp" \
  build-tsan/tests/shell/mfs_gui/vx_test_shell_mfs_gui --gtest_filter='*Scripted*:*CloseAsked*:*RealEngine*'
TSAN_OPTIONS="halt_on_error=1 report_signal_unsafe=0 suppressions=$root/tests/shell/mfs_gui/tsan.supp" \
  build-tsan/tests/shell/fill_stress/vx_test_shell_fill_stress

echo "== plain build"
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DVX_PCH=ON
seed_costs build
# The program-level walk types paths into the program's own dialogs: it runs alone, after
# the rest, where no other test's load can cost it a keystroke.
walk='^Program\.RepairsAnXlsAndAnXlsxToTheirSavedPagesFromTheBuildLayout$'
(cd build && ctest --output-on-failure -j "$jobs" --timeout 900 -E "$walk")
(cd build && ctest --output-on-failure --timeout 900 -R "$walk")

