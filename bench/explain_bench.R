# Explanation speed on the common workload (../shared/bench/workload.R):
#   1. robots_explain() of 100, 1,000 and 10,000 URLs beside robots_verdicts()
#      of the same URLs (every column, rule columns included), measured in
#      turns in one run: with robots_verdicts()'s default crawler, and with
#      each reading's own crawler, the ones robots_explain() asks by default;
#      The workload's URLs repeat (10,000 hold 3,253 distinct ones), and
#      robots_explain() explains each distinct URL once: the last row asks
#      10,000 distinct URLs, to show the cost without repeats;
#   2. robots_explain() of 10^6 URLs, with the peak memory of the process;
#   3. the calls into native code of robots_explain() of 3 URLs, counted by
#      wrapping every native_* function of the namespace for the run;
#   4. each reading's explain rows routine alone on the distinct URLs among
#      the first 10,000, beside its verdict rows routine on the same rows
#      (both from the body's bytes; the REP reading's from its compiled
#      policy), in turns.
#
#   Rscript bench/explain_bench.R [LIB]
args <- commandArgs(trailingOnly = TRUE)
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "corpus.R"))
bench_library(if (length(args) >= 1L) args[[1L]])
source_workload(script)

w <- bench_workload()
own <- c("*", "Yandex", "bingbot")

# `reps` calls of f in a row, so that the clock's steps do not show.
calls <- function(f, reps) function() for (i in seq_len(reps)) f()

cat("== robots_explain() beside robots_verdicts() on the common workload\n")
sets <- list(w$urls[1:100], w$urls[1:1000], w$urls[1:10000], unique(w$urls)[1:10000])
for (k in seq_along(sets)) {
  urls <- sets[[k]]
  n <- length(urls)
  reps <- max(1L, 100000L %/% n)
  t <- bench_turns(calls(function() robots_explain(w$body, urls), reps),
                   calls(function() robots_verdicts(w$body, urls), reps)) / reps
  t_own <- min(replicate(5, system.time(calls(function() robots_verdicts(w$body, urls, own),
                                              reps)())[["elapsed"]])) / reps
  cat(sprintf(paste0("  %6d URLs%s: explain %.4f s | verdicts %.4f s (%.1fx) | verdicts of ",
                     "each reading's crawler %.4f s (%.1fx)\n"),
              n, if (k == length(sets)) " (distinct)" else "", t[1], t[2], t[1] / t[2],
              t_own, t[1] / t_own))
}

cat("== robots_explain() of 10^6 URLs\n")
big <- bench_workload(1e6)
invisible(gc())
t <- system.time(x <- robots_explain(big$body, big$urls))[["elapsed"]]
cat(sprintf("  %.1f s for %s explanations; peak memory %.0f MB\n", t,
            format(length(x), big.mark = ","), peak_rss_mb()))
rm(x, big)
invisible(gc())

cat("== calls into native code of robots_explain() of 3 URLs\n")
ns <- asNamespace("ruleward")
counts <- new.env()
wrapped <- grep("^native_", ls(ns), value = TRUE)
originals <- mget(wrapped, envir = ns)
for (name in wrapped) {
  local({
    name <- name
    f <- originals[[name]]
    counts[[name]] <- 0L
    counted <- function(...) {
      counts[[name]] <- counts[[name]] + 1L
      f(...)
    }
    unlockBinding(name, ns)
    assign(name, counted, envir = ns)
    lockBinding(name, ns)
  })
}
invisible(robots_explain(w$body, w$urls[1:3]))
for (name in wrapped) {
  unlockBinding(name, ns)
  assign(name, originals[[name]], envir = ns)
  lockBinding(name, ns)
}
n <- unlist(mget(wrapped, envir = counts))
n <- n[n > 0L]
cat(sprintf("  %d calls: %s\n", sum(n), paste(sprintf("%s %d", names(n), n), collapse = ", ")))

cat("== each reading's explain rows beside its verdict rows, distinct URLs of the first 10,000\n")
distinct <- unique(w$urls[1:10000])
q <- ns$explain_question(ns$robots_one(w$body), distinct)
policy <- ns$rep_policy_pointer(ns$rep_prepare(charToRaw(w$body), charToRaw(w$body)))
for (reading in names(own_of <- c(rep = "*", yandex = "Yandex", bing = "bingbot"))) {
  a <- ns$reading_rows_args(reading, q$pairs, own_of[[reading]])
  explain <- switch(reading,
    rep = function() ns$native_rep_explain_rows(a$bodies, a$index, a$agents, a$inputs, list(policy)),
    yandex = function() ns$native_yandex_explain_rows(a$bodies, a$index, a$agents, a$inputs),
    bing = function() ns$native_bing_explain_rows(a$bodies, a$index, a$agents, a$inputs))
  verdicts <- switch(reading,
    rep = function() ns$native_rep_rows(a$bodies, a$index, a$agents, a$inputs, FALSE, list(policy)),
    yandex = function() ns$native_yandex_rows(a$bodies, a$index, a$agents, a$inputs, FALSE),
    bing = function() ns$native_bing_rows(a$bodies, a$index, a$agents, a$inputs, FALSE))
  t <- bench_turns(calls(explain, 100L), calls(verdicts, 100L)) / 100L
  cat(sprintf("  %-6s %d URLs: explain rows %.2f ms | verdict rows %.2f ms (%.1fx)\n", reading,
              length(distinct), 1000 * t[1], 1000 * t[2], t[1] / t[2]))
}
