#!/usr/bin/env bash
# Runs every test: the engine tests (GTest, built by CMake against the
# engine sources alone) and the R tests (testthat, against the package
# installed into build/rlib). Ends with one line "N passed, N failed" for
# the whole run and exits non-zero when anything failed.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
tools/setup.sh || exit 1
mkdir -p build

cpp_passed=0 cpp_failed=0
echo "== engine tests"
if cmake -S tests/cpp -B build/cpp -DCMAKE_BUILD_TYPE=RelWithDebInfo >build/cmake.log 2>&1 &&
   cmake --build build/cpp -j2 >>build/cmake.log 2>&1; then
  ctest --test-dir build/cpp --output-on-failure -V >build/ctest.log 2>&1
  grep -E "tests passed|\*\*\*Failed|Test +#[0-9]+:" build/ctest.log | sed -E 's/^[0-9]+: //'
  # Each GTest executable is one ctest entry; count the GTest cases inside
  # them, and the other entries (corpus replays, layout checks) one each.
  gtest_passed=$(grep -oE '\[  PASSED  \] [0-9]+ tests?' build/ctest.log | awk '{s += $4} END {print s + 0}')
  gtest_failed=$(grep -oE '\[  FAILED  \] [0-9]+ tests?, listed below' build/ctest.log | awk '{s += $4} END {print s + 0}')
  other_passed=$(grep -E 'Test +#[0-9]+: ' build/ctest.log | grep -vE ': [a-z_]+_test ' | grep -c ' Passed')
  other_failed=$(grep -E 'Test +#[0-9]+: ' build/ctest.log | grep -vE ': [a-z_]+_test ' | grep -vc ' Passed')
  # An executable that failed without a GTest summary (a crash) counts once.
  crashed=$(grep -E 'Test +#[0-9]+: [a-z_]+_test ' build/ctest.log | grep -v ' Passed' | wc -l)
  [ "$crashed" -gt "$gtest_failed" ] && gtest_failed=$crashed
  cpp_passed=$((gtest_passed + other_passed))
  cpp_failed=$((gtest_failed + other_failed))
  if ! grep -qE "tests passed, [0-9]+ tests failed out of" build/ctest.log; then cpp_failed=$((cpp_failed + 1)); fi
else
  tail -40 build/cmake.log
  echo "engine tests: build failed"
  cpp_failed=1
fi
echo "engine tests: $cpp_passed passed, $cpp_failed failed"

r_passed=0 r_failed=0
echo "== R tests"
rm -rf build/rlib && mkdir -p build/rlib
# Installed as `make install` installs it, vignettes and all (built after
# the tests, which do not need them), so that either README command leaves
# vignette("survey", package = "ruleward") to be found.
if tools/install.sh build/rlib build/install.log code; then
  Rscript tools/run-r-tests.R build/rlib build/r-counts.txt
  read -r r_passed r_failed < build/r-counts.txt || { r_passed=0; r_failed=1; }
  # A vignette that no longer builds is a failure like a test's.
  if ! tools/install.sh build/rlib build/install.log vignettes; then
    echo "vignettes: build failed"
    r_failed=$((r_failed + 1))
  fi
else
  echo "R tests: install failed"
  r_failed=1
fi
echo "R tests: $r_passed passed, $r_failed failed"

passed=$((cpp_passed + r_passed))
failed=$((cpp_failed + r_failed))
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
