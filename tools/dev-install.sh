#!/usr/bin/env bash
# Installs the package from a private copy of the work tree, so that several
# builds can run side by side without sharing object files.
#   tools/dev-install.sh NAME   -> library in /tmp/rw-lib-NAME
set -euo pipefail
name=${1:?usage: tools/dev-install.sh NAME}
top=$(cd "$(dirname "$0")/.." && pwd)
src=/tmp/rw-src-$name
lib=/tmp/rw-lib-$name
rm -rf "$src"; mkdir -p "$src" "$lib"
tar -C "$top" --exclude=./build --exclude=./.git --exclude='*.o' --exclude='*.so' -cf - . | tar -C "$src" -xf -
R CMD INSTALL --no-test-load -l "$lib" "$src" >/tmp/rw-install-$name.log 2>&1 || { tail -40 /tmp/rw-install-$name.log; exit 1; }
echo "$lib"
