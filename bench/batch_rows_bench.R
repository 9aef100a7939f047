# Rows per second through the rows routines (yandex_rows_, bing_rows_) on
# the common workload: its one body x its 100,000 paths as request targets,
# called straight from R, beside the per-row batch routines on the same rows.
#
#   Rscript bench/batch_rows_bench.R [library path] [workload file]
#
# The workload is read from ../shared/bench/workload.R (beside the
# repository) unless a file is named.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1L) library(ruleward, lib.loc = args[[1L]]) else library(ruleward)
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
workload <- if (length(args) >= 2L) args[[2L]] else
  file.path(dirname(script), "..", "..", "shared", "bench", "workload.R")
source(workload)
w <- bench_workload()

routine <- function(name) {
  symbol <- get(paste0("_ruleward_ruleward_", name), envir = asNamespace("ruleward"))
  function(...) .Call(symbol, ...)
}
yandex_rows <- routine("yandex_rows_")
bing_rows <- routine("bing_rows_")
checked_batch <- routine("checked_batch_")
bing_eval_batch <- routine("bing_eval_batch_")

best_of <- function(fn, times = 5L) {
  min(vapply(seq_len(times), function(i) system.time(fn())[["elapsed"]], 0))
}
report <- function(label, seconds, n) {
  cat(sprintf("  %-44s %7.3f s  %12.0f rows/s\n", label, seconds, n / seconds))
}

n <- length(w$paths)
cat(sprintf("workload: one body of %d bytes, %d paths as request targets\n",
            nchar(w$body, "bytes"), n))

# What an R function around a rows routine does first: the body as bytes,
# one index per row. Timed with the call.
rows_call <- function(fn, agent, want_raw = FALSE) {
  function() {
    body <- list(charToRaw(w$body))
    fn(body, rep.int(1L, n), agent, w$paths, want_raw)
  }
}
for (case in list(list("Yandex", yandex_rows, "Yandex"), list("Bing", bing_rows, "bingbot"))) {
  label <- case[[1]]
  out <- case[[2]](list(charToRaw(w$body)), rep.int(1L, n), case[[3]], w$paths, FALSE)
  stopifnot(length(out$status) == n, all(out$status == "evaluated"))
  cat(sprintf("%s (%d rows allowed, %d decided by a rule)\n", label, sum(out$allowed),
              sum(!is.na(out$line))))
  report(paste0(tolower(label), "_rows_, want_raw = FALSE"),
         best_of(rows_call(case[[2]], case[[3]])), n)
  report(paste0(tolower(label), "_rows_, want_raw = TRUE"),
         best_of(rows_call(case[[2]], case[[3]], TRUE)), n)
}

# The per-row batch routines on the same rows, targets already raw.
raw_targets <- lapply(w$paths, charToRaw)
body <- list(charToRaw(w$body))
cat("per-row batch routines (targets prepared as raw vectors beforehand)\n")
report("checked_batch_", best_of(function() checked_batch(body, rep.int(1L, n), rep("Yandex", n),
                                                          raw_targets), 3L), n)
report("bing_eval_batch_", best_of(function() bing_eval_batch(body, rep.int(1L, n), rep("bingbot", n),
                                                              raw_targets), 3L), n)

# The hostile pattern through the rows routines: 1,000 rows of a 3,000-byte
# target against "/" + 30 x "*a" + "b".
hostile <- paste0("/", strrep("*a", 30), "b")
target <- rep(paste0("/", strrep("a", 2999)), 1000L)
for (case in list(list("yandex_rows_", yandex_rows, "Yandex"), list("bing_rows_", bing_rows, "bingbot"))) {
  body <- list(charToRaw(paste0("User-agent: *\nDisallow: ", hostile, "\n")))
  seconds <- best_of(function() case[[2]](body, rep.int(1L, 1000L), case[[3]], target, FALSE))
  cat(sprintf("hostile pattern through %s: %.2f us per evaluation\n", case[[1]], seconds / 1000 * 1e6))
}
