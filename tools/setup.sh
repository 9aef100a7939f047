#!/usr/bin/env bash
# Installs what building, testing and fuzzing need, once: Debian packages
# first (the build tools, Chromium for the browser tests, and the R
# packages Debian ships prebuilt in a version that suffices), then from CRAN
# what Debian lacks or ships too old. Idempotent: installs only what is
# missing. Run as root on Debian.
set -euo pipefail

echo "setup: checking the tools and R packages the build and the tests need"
missing=()
# Building and the engine tests: compilers, CMake, GTest, the sanitizer and
# fuzzer runtimes, valgrind; pandoc and qpdf for vignettes and R CMD check.
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v clang++ >/dev/null 2>&1 || missing+=(clang)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
command -v valgrind >/dev/null 2>&1 || missing+=(valgrind)
command -v pandoc >/dev/null 2>&1 || missing+=(pandoc)
command -v qpdf >/dev/null 2>&1 || missing+=(qpdf)
if command -v clang++ >/dev/null 2>&1; then
  ls "$(clang++ -print-resource-dir)"/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    missing+=(libclang-rt-dev)
else
  missing+=(libclang-rt-dev)
fi
# zlib's headers for the WARC reader; python3 for the misbehaving test
# server (tests/testthat/hostile_server.py); Chromium for the tester page's
# browser tests; urltools for host names in their ASCII form; libcurl's headers for the curl package that shinytest2's
# httr2 needs, newer than Debian's and built from CRAN.
[ -f /usr/include/zlib.h ] || missing+=(zlib1g-dev)
command -v python3 >/dev/null 2>&1 || missing+=(python3)
command -v chromium >/dev/null 2>&1 || missing+=(chromium)
# npm, for axe-core: the accessibility checks of the browser tests.
command -v npm >/dev/null 2>&1 || missing+=(npm)
[ -f /usr/include/x86_64-linux-gnu/curl/curl.h ] || [ -f /usr/include/curl/curl.h ] ||
  missing+=(libcurl4-openssl-dev)
# R packages from Debian: installed when R cannot load them.
for pkg in curl webfakes future future.apply progressr knitr rmarkdown roxygen2 fs processx xml2 \
           shiny urltools; do
  Rscript -e "quit(status = !requireNamespace('$pkg', quietly = TRUE))" >/dev/null 2>&1 ||
    missing+=("r-cran-$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# From CRAN, with the least version that will do: cpp11 (Debian ships
# 0.4.3) and testthat; nanoparquet (survey parts), mirai, future.mirai and
# parallelly (survey workers and the test daemons' port); chromote and
# shinytest2 (the browser tests).
Rscript - <<'RSCRIPT'
repos <- getOption("repos")
if (is.null(repos) || identical(unname(repos["CRAN"]), "@CRAN@")) {
  stop("no CRAN mirror is set: set options(repos = c(CRAN = ...)) in Rprofile.site")
}
need <- c(cpp11 = "0.5.0", testthat = "3.0.0", nanoparquet = "0", mirai = "0",
          future.mirai = "0", parallelly = "0", chromote = "0", shinytest2 = "0")
# Reads the DESCRIPTION that library() would load, without loading the
# namespace: a loaded older copy would hide a freshly installed one.
have <- function(pkg, version) {
  for (lib in .libPaths()) {
    desc <- file.path(lib, pkg, "DESCRIPTION")
    if (file.exists(desc)) return(package_version(read.dcf(desc, "Version")[1L]) >= version)
  }
  FALSE
}
todo <- names(need)[!mapply(have, names(need), need)]
if (length(todo)) {
  message("setup: installing R packages ", paste(todo, collapse = ", "))
  utils::install.packages(todo, repos = repos, quiet = TRUE, Ncpus = 2L)
  bad <- names(need)[!mapply(have, names(need), need)]
  if (length(bad)) stop("could not install ", paste(bad, collapse = ", "))
}
RSCRIPT

# axe-core from npm, into a fixed folder where the tester page's browser
# tests find it (tests/testthat/test-app-browser.R).
axe=/usr/local/lib/ruleward-node
if [ ! -f "$axe/node_modules/axe-core/axe.min.js" ]; then
  echo "setup: installing axe-core into $axe"
  mkdir -p "$axe"
  npm install --silent --no-audit --no-fund --prefix "$axe" axe-core@4 >/dev/null
fi
