#!/usr/bin/env bash
# Installs the package into LIB with its vignettes (and then into R's own
# library when it is writable), the way both README
# commands leave it: compiles and installs ("code"), then builds the
# vignettes against that copy and installs again with them, the compiled
# objects reused ("vignettes"), so that vignette(package = "ruleward")
# lists them. The source tree is left as it was. The log is LOG.
#   tools/install.sh LIB LOG [all|code|vignettes]
# `make install` runs all of it; tools/run-tests.sh runs the tests between
# the two steps, so that they need not wait for the vignettes.
set -uo pipefail
lib=${1:?usage: tools/install.sh LIB LOG [all|code|vignettes]}
log=${2:?usage: tools/install.sh LIB LOG [all|code|vignettes]}
step=${3:-all}
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
mkdir -p "$lib" "$(dirname "$log")"

tidy() { rm -rf inst/doc build/vignette.rds; }
fail() { tail -40 "$log"; tidy; exit 1; }

if [ "$step" = all ] || [ "$step" = code ]; then
  echo "install: compiling the engines and installing into $lib (a minute or two; log in $log)"
  R CMD INSTALL --no-multiarch -l "$lib" . >"$log" 2>&1 || fail
fi
if [ "$step" = all ] || [ "$step" = vignettes ]; then
  echo "install: building the vignettes"
  Rscript tools/build-vignettes.R "$lib" >>"$log" 2>&1 || fail
  echo "install: installing again with the vignettes"
  R CMD INSTALL --no-multiarch -l "$lib" . >>"$log" 2>&1 || fail
  # The built vignettes are installed; the source tree is left as it was.
  tidy
  # And into R's own library, so that library(ruleward) works in any R session
  # afterwards (an installed package can be copied as it is).
  site=$(Rscript -e 'cat(.libPaths()[1])')
  if [ -w "$site" ] && [ "$(cd "$lib" && pwd)" != "$(cd "$site" && pwd)" ]; then
    echo "install: and into $site"
    rm -rf "$site/ruleward.new" && cp -a "$lib/ruleward" "$site/ruleward.new" &&
      rm -rf "$site/ruleward" && mv "$site/ruleward.new" "$site/ruleward" || fail
  fi
fi
