# Shared by the batch benchmarks: rows per second through one of the verdict
# functions for n_bodies distinct bodies x rows_per_body rows, each row one
# (body, target) pair asked for one crawler, first with bodies and targets
# as text, then as raw vectors, so that the share of the R-side preparation
# (finding the distinct bodies) shows.

load_ruleward <- function() {
  args <- commandArgs(trailingOnly = TRUE)
  if (length(args) >= 1L) library(ruleward, lib.loc = args[[1L]]) else library(ruleward)
}

bench_batch <- function(label, evaluate, make_body, paths, agent,
                        n_bodies = 1000L, rows_per_body = 100L) {
  set.seed(1)
  bodies <- vapply(seq_len(n_bodies), make_body, "")
  n <- n_bodies * rows_per_body
  robots <- rep(bodies, each = rows_per_body)
  target <- sample(paths, n, replace = TRUE)

  best_of <- function(fn) {
    times <- vapply(1:5, function(i) system.time(fn())[["elapsed"]], 0)
    c(best = min(times), median = stats::median(times))
  }
  invisible(evaluate(robots[1:1000], target[1:1000], agent))  # warm-up
  text_times <- best_of(function() evaluate(robots, target, agent))
  res <- evaluate(robots, target, agent)
  stopifnot(nrow(res) == n)

  raw_robots <- lapply(bodies, charToRaw)[rep(seq_len(n_bodies), each = rows_per_body)]
  raw_target <- lapply(target, charToRaw)
  raw_times <- best_of(function() evaluate(raw_robots, raw_target, agent))

  cat(sprintf("%s: %d bodies x %d rows = %d rows\n", label, n_bodies, rows_per_body, n))
  cat(sprintf("  character input: best %.3f s, median %.3f s -> %.0f rows/s (best)\n",
              text_times[["best"]], text_times[["median"]], n / text_times[["best"]]))
  cat(sprintf("  raw input:       best %.3f s, median %.3f s -> %.0f rows/s (best)\n",
              raw_times[["best"]], raw_times[["median"]], n / raw_times[["best"]]))
  print(table(res$status, res$decided_by, useNA = "ifany"))
}
