#!/usr/bin/env bash
# Installs what building, testing and fuzzing need, once: Debian packages
# (CMake, clang with its sanitizer and fuzzer runtimes, GTest, valgrind,
# pandoc), the R packages Debian ships prebuilt in a version that suffices
# (curl, webfakes, future, future.apply, progressr, knitr, rmarkdown,
# roxygen2), and cpp11 (>= 0.5.0; Debian ships 0.4.3) and testthat from CRAN.
# Idempotent: installs only what is missing. Run as root on Debian.
set -euo pipefail

echo "setup: checking the tools and R packages the build and the tests need"
missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v clang++ >/dev/null 2>&1 || missing+=(clang)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
command -v valgrind >/dev/null 2>&1 || missing+=(valgrind)
command -v pandoc >/dev/null 2>&1 || missing+=(pandoc)
command -v qpdf >/dev/null 2>&1 || missing+=(qpdf)
# R packages from Debian: installed when R cannot load them.
for pkg in curl webfakes future future.apply progressr knitr rmarkdown roxygen2; do
  Rscript -e "quit(status = !requireNamespace('$pkg', quietly = TRUE))" >/dev/null 2>&1 ||
    missing+=("r-cran-$pkg")
done
if command -v clang++ >/dev/null 2>&1; then
  ls "$(clang++ -print-resource-dir)"/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    missing+=(libclang-rt-dev)
else
  missing+=(libclang-rt-dev)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

Rscript - <<'RSCRIPT'
repos <- getOption("repos")
if (is.null(repos) || identical(unname(repos["CRAN"]), "@CRAN@")) {
  stop("no CRAN mirror is set: set options(repos = c(CRAN = ...)) in Rprofile.site")
}
need <- c(cpp11 = "0.5.0", testthat = "3.0.0")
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
  utils::install.packages(todo, repos = repos, quiet = TRUE)
  bad <- names(need)[!mapply(have, names(need), need)]
  if (length(bad)) stop("could not install ", paste(bad, collapse = ", "))
}
RSCRIPT

# Reading files and the hostile-web tests: fs (which kind of file a path
# names, folder listings that do not follow links), processx and python3
# (the misbehaving test server, tests/testthat/hostile_server.py). Debian's
# versions suffice.
hostile_missing=()
for pkg in fs processx; do
  Rscript -e "quit(status = !requireNamespace('$pkg', quietly = TRUE))" >/dev/null 2>&1 ||
    hostile_missing+=("r-cran-$pkg")
done
command -v python3 >/dev/null 2>&1 || hostile_missing+=(python3)
if [ ${#hostile_missing[@]} -gt 0 ]; then
  echo "setup: installing ${hostile_missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${hostile_missing[@]}" >/dev/null
fi
# Survey output and workers on other hosts: nanoparquet (Parquet parts),
# mirai and future.mirai (daemons), parallelly (a free port for the test
# daemons), from CRAN; zlib's headers for the WARC reader.
if [ ! -f /usr/include/zlib.h ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends zlib1g-dev >/dev/null
fi
Rscript - <<'RSCRIPT'
need <- c("nanoparquet", "mirai", "future.mirai", "parallelly")
todo <- need[!vapply(need, function(p) any(file.exists(file.path(.libPaths(), p, "DESCRIPTION"))),
                     logical(1))]
if (length(todo)) {
  message("setup: installing R packages ", paste(todo, collapse = ", "))
  utils::install.packages(todo, repos = getOption("repos"), quiet = TRUE, Ncpus = 2L)
}
RSCRIPT

# The tester page (robots_app()) and its browser tests: shiny from Debian,
# Chromium for chromote; shinytest2 and chromote from CRAN. Their httr2
# needs a newer curl package than Debian's, built from source against
# libcurl's headers.
app_missing=()
command -v chromium >/dev/null 2>&1 || app_missing+=(chromium)
Rscript -e "quit(status = !requireNamespace('shiny', quietly = TRUE))" >/dev/null 2>&1 ||
  app_missing+=(r-cran-shiny)
[ -f /usr/include/x86_64-linux-gnu/curl/curl.h ] || [ -f /usr/include/curl/curl.h ] ||
  app_missing+=(libcurl4-openssl-dev)
if [ ${#app_missing[@]} -gt 0 ]; then
  echo "setup: installing ${app_missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${app_missing[@]}" >/dev/null
fi
Rscript - <<'RSCRIPT'
todo <- c("chromote", "shinytest2")
todo <- todo[!vapply(todo, requireNamespace, logical(1), quietly = TRUE)]
if (length(todo)) {
  message("setup: installing R packages ", paste(todo, collapse = ", "))
  utils::install.packages(todo, quiet = TRUE, Ncpus = 2L)
  bad <- todo[!vapply(todo, requireNamespace, logical(1), quietly = TRUE)]
  if (length(bad)) stop("could not install ", paste(bad, collapse = ", "))
}
RSCRIPT
