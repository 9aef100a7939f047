# make demo   build, install and run the main job on the bundled samples
# make test   every test: engine tests (GTest) and R tests (testthat)
# Both install what they need first (tools/setup.sh) and can be rerun.

RLIB := build/rlib

.PHONY: demo test setup install check docs sanitize fuzz bench gctorture valgrind clean

demo: install
	@echo "demo: the main job on the bundled samples"
	Rscript tools/demo.R $(RLIB)

test:
	tools/run-tests.sh

setup:
	tools/setup.sh

# Compiles and installs, builds the vignettes against that copy, and installs
# again with them (the compiled objects are reused), so that
# vignette(package = "ruleward") lists them: tools/install.sh, which
# `make test` runs too.
install: setup
	@tools/install.sh $(RLIB) build/install.log

# R CMD check on the built tarball, as CRAN would run it.
check: setup
	mkdir -p build/check
	cd build/check && R CMD build ../.. && _R_CHECK_FORCE_SUGGESTS_=false R CMD check --no-manual ruleward_*.tar.gz

docs:
	Rscript -e 'roxygen2::roxygenise(load_code = "source")'

# Engine tests under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: setup
	cmake -S tests/cpp -B build/asan -DRULEWARD_SANITIZE=ON -DCMAKE_CXX_COMPILER=clang++ >build/asan-cmake.log
	cmake --build build/asan -j2 >>build/asan-cmake.log
	ctest --test-dir build/asan --output-on-failure

# libFuzzer targets with ASan+UBSan: make fuzz, then e.g.
#   build/fuzz/rep_fuzz -max_total_time=600 -dict=fuzz/robots.dict build/fuzz/rep-corpus fuzz/corpus/rep_fuzz
#   build/fuzz/warc_fuzz -max_total_time=600 -dict=fuzz/warc.dict build/fuzz/warc-corpus fuzz/corpus/warc_fuzz
# or, for long runs with a working corpus kept between them and minimised
# back into fuzz/corpus afterwards, tools/fuzz-long.sh.
FUZZ_FLAGS := -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -Isrc
fuzz: setup
	mkdir -p build/fuzz
	for engine in rep yandex bing warc; do \
	  [ -f fuzz/$${engine}_fuzz.cpp ] || continue; \
	  clang++ $(FUZZ_FLAGS) fuzz/$${engine}_fuzz.cpp src/$${engine}/*.cpp -lz -o build/fuzz/$${engine}_fuzz || exit 1; \
	done

# Every routine and exported function once normally and once under
# gctorture(TRUE); the results must be identical.
gctorture: install
	Rscript tools/gctorture.R $(RLIB)

# The R tests under valgrind (memcheck, full leak check); fails on any error
# or definite leak but those of R itself that tools/valgrind.supp names.
# The whole report is in build/valgrind.log.
valgrind: install
	R -d "valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite --track-origins=yes --suppressions=tools/valgrind.supp" \
	  --vanilla -f tools/run-r-tests.R --args $(RLIB) build/valgrind-counts.txt >build/valgrind.log 2>&1; \
	  status=$$?; grep -E "R tests:|ERROR SUMMARY|definitely lost:" build/valgrind.log; exit $$status

bench: install
	cmake -S bench -B build/bench >/dev/null && cmake --build build/bench -j2 >/dev/null
	for exe in build/bench/*_parse; do $$exe; done
	for script in bench/*_bench.R; do Rscript $$script $(RLIB); done

clean:
	rm -rf build src/*.o src/*/*.o src/*.so
