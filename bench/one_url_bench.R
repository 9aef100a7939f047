# One URL at a time, as a crawler asks about each URL it meets: the time of
# one call of rep_allowed(), rep_verdicts(), bing_verdicts() and
# robots_verdicts() on a compiled policy of the common workload's body (and
# of rep_verdicts() on the body as text), beside spiderbar's can_fetch() on
# its parsed robots object, measured in the same run (CPU time, best of 5
# rounds, all taking turns).
#   Rscript bench/one_url_bench.R [LIB] [CALLS]
args <- commandArgs(trailingOnly = TRUE)
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "corpus.R"))
bench_library(if (length(args) >= 1L) args[[1L]])
calls <- if (length(args) >= 2L) as.integer(args[[2L]]) else 20000L
source_workload(script)

bench_peer("spiderbar")
w <- bench_workload(calls)
policy <- rep_compile(w$body)
urls <- w$paths
per_call <- function(f) {
  t <- system.time(for (u in urls) f(u))
  (t[["user.self"]] + t[["sys.self"]]) / length(urls) * 1e6
}
body <- w$body
fs <- list(rep_allowed = function(u) rep_allowed(policy, u, "*"),
           rep_verdicts = function(u) rep_verdicts(policy, u, "*"),
           rep_verdicts_text = function(u) rep_verdicts(body, u, "*"),
           bing_verdicts = function(u) bing_verdicts(policy, u, "bingbot"),
           robots_verdicts = function(u) robots_verdicts(policy, u, "bingbot"))
if (requireNamespace("spiderbar", quietly = TRUE)) {
  rx <- spiderbar::robxp(w$body)
  fs$spiderbar <- function(u) spiderbar::can_fetch(rx, u, "*")
}
out <- matrix(NA_real_, 5L, length(fs), dimnames = list(NULL, names(fs)))
for (i in 1:5) for (f in names(fs)) out[i, f] <- per_call(fs[[f]])
best <- apply(out, 2L, min)
cat(sprintf("== one URL a call, %s calls, microseconds per call (CPU, best of 5), load %s\n",
            format(length(urls), big.mark = ","),
            paste(readLines("/proc/loadavg", warn = FALSE), collapse = "")))
for (f in names(best)) {
  cat(sprintf("  %-18s %7.2f us%s\n", f, best[[f]],
              if (is.na(best["spiderbar"]) || f == "spiderbar") "" else
                sprintf("  %5.2fx spiderbar", best[[f]] / best[["spiderbar"]])))
}
