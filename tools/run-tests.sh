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
  ctest --test-dir build/cpp --output-on-failure 2>&1 | tee build/ctest.log | grep -E "tests passed|Failed|\*\*\*" 
  summary=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" build/ctest.log | tail -1)
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$summary")
  cpp_failed=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$summary")
  if [ -z "$summary" ]; then cpp_failed=1; total=1; fi
  cpp_passed=$((total - cpp_failed))
else
  tail -40 build/cmake.log
  echo "engine tests: build failed"
  cpp_failed=1
fi
echo "engine tests: $cpp_passed passed, $cpp_failed failed"

r_passed=0 r_failed=0
echo "== R tests"
rm -rf build/rlib && mkdir -p build/rlib
if R CMD INSTALL --no-multiarch -l build/rlib . >build/install.log 2>&1; then
  Rscript tools/run-r-tests.R build/rlib build/r-counts.txt
  read -r r_passed r_failed < build/r-counts.txt || { r_passed=0; r_failed=1; }
else
  tail -40 build/install.log
  echo "R tests: install failed"
  r_failed=1
fi
echo "R tests: $r_passed passed, $r_failed failed"

passed=$((cpp_passed + r_passed))
failed=$((cpp_failed + r_failed))
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
