#!/usr/bin/env bash
# Long fuzzing of one target, and minimising what it found back into the
# committed corpus.
#
#   tools/fuzz-long.sh run TARGET RUNS [WORKDIR]   fuzz TARGET for RUNS executions
#   tools/fuzz-long.sh merge TARGET [WORKDIR]      minimise WORKDIR/TARGET into fuzz/corpus/TARGET
#
# TARGET is rep_fuzz, yandex_fuzz, bing_fuzz or warc_fuzz (built by `make fuzz`).
# WORKDIR (default build/fuzz-work) keeps a growing working corpus per target,
# seeded from fuzz/corpus/TARGET, so runs can be stopped and resumed; start
# one run per core. Each run ends with libFuzzer's final statistics (the line
# `stat::number_of_executed_units` is the execution count); an input that
# makes a sanitizer or a check fire is written to WORKDIR/TARGET-crash-*.
#
# The options are the ones that gave the most executions per second here:
# inputs up to 2 KiB (the committed corpus keeps longer ones, past the REP
# reading's 16,663-byte cut and the Bing reading's line limit, and libFuzzer
# mutates them within their length), the plain scheduler, the dictionary of
# robots.txt words, and a smaller ASan quarantine (a third less CPU per input
# for the Bing target, with every check still on).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cmd=${1:?usage: tools/fuzz-long.sh run|merge TARGET ...}
target=${2:?usage: tools/fuzz-long.sh run|merge TARGET ...}
case $target in rep_fuzz|yandex_fuzz|bing_fuzz|warc_fuzz) ;; *) echo "unknown target: $target" >&2; exit 2 ;; esac
bin=$top/build/fuzz/$target
[ -x "$bin" ] || make -C "$top" fuzz >/dev/null
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32:max_malloc_fill_size=0:malloc_context_size=5}

case $cmd in
run)
  runs=${3:?usage: tools/fuzz-long.sh run TARGET RUNS [WORKDIR]}
  work=${4:-$top/build/fuzz-work}
  mkdir -p "$work/$target"
  [ -n "$(ls -A "$work/$target")" ] || cp "$top/fuzz/corpus/$target"/* "$work/$target"/
  # Archives take their own dictionary, and inputs of 1 KiB: a record and
  # a half, sliced and compressed in every way, at twice the rate.
  dict=$top/fuzz/robots.dict max_len=2048
  [ "$target" = warc_fuzz ] && dict=$top/fuzz/warc.dict max_len=1024
  exec "$bin" -runs="$runs" -max_len="$max_len" -entropic=0 -dict="$dict" \
    -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$work/$target-" "$work/$target"
  ;;
merge)
  work=${3:-$top/build/fuzz-work}
  [ -d "$work/$target" ] || { echo "no working corpus in $work/$target" >&2; exit 2; }
  out=$(mktemp -d)
  # Keeps the fewest inputs that reach every edge the runs reached (hit
  # counts are left out, or the corpus grows tenfold), each read whole.
  "$bin" -merge=1 -use_counters=0 -max_len=70000 -timeout=30 -rss_limit_mb=4096 "$out" \
    "$top/fuzz/corpus/$target" "$work/$target"
  rm -rf "$top/fuzz/corpus/$target"
  mv "$out" "$top/fuzz/corpus/$target"
  chmod 755 "$top/fuzz/corpus/$target"
  echo "$target: $(ls "$top/fuzz/corpus/$target" | wc -l) inputs, $(cat "$top/fuzz/corpus/$target"/* | wc -c) bytes"
  ;;
*) echo "unknown command: $cmd" >&2; exit 2 ;;
esac
