# Verdict speed where the R layer does the most work:
#   1. 100,000 URLs over 20 sites (each URL answered by its own site's file)
#      through each reading and the comparison, beside 100,000 URLs on one
#      file;
#   2. the real corpus, one URL per file, through rep_allowed(), beside
#      compiling the same files alone through the compile routine (CPU time);
#   3. the common workload (../shared/bench/workload.R) through each
#      reading's rows and through rep_allowed(), beside spiderbar's
#      can_fetch() in the same run.
#
#   Rscript bench/verdicts_bench.R [LIB] [CORPUS]
#
# spiderbar, an independent robots.txt package, is installed for this
# comparison only, into a temporary library, when it is not there already.
args <- commandArgs(trailingOnly = TRUE)
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "corpus.R"))
bench_library(if (length(args) >= 1L) args[[1L]])
corpus <- bench_corpus(if (length(args) >= 2L) args[[2L]])
source_workload(script)

cpu <- function(expr_fn) {
  t <- system.time(expr_fn())
  t[["user.self"]] + t[["sys.self"]]
}
# The timer has a resolution of 1 ms and a call on the common workload takes
# about 10: each timing repeats its call until it has run for at least
# `least` seconds, and gives the elapsed time of one call (best of `times`
# rounds; several functions take turns within a round, so that all see the
# same machine).
repeats_for <- function(f, least) {
  once <- system.time(f())[["elapsed"]]
  max(1L, as.integer(ceiling(least / max(once, 0.001))))
}
per_call <- function(fs, times = 5L, least = 0.25) {
  reps <- vapply(fs, repeats_for, 1L, least = least)
  best <- rep(Inf, length(fs))
  for (i in seq_len(times)) {
    for (j in seq_along(fs)) {
      f <- fs[[j]]
      t <- system.time(for (r in seq_len(reps[[j]])) f())[["elapsed"]] / reps[[j]]
      best[[j]] <- min(best[[j]], t)
    }
  }
  stats::setNames(best, names(fs))
}
turns <- function(a, b, times = 5L) unname(per_call(list(a, b), times))

w <- bench_workload()

# --- 1. many sites ------------------------------------------------------------
cat("== 100,000 URLs over 20 sites, each URL by its own site's file\n")
set.seed(2)
sites <- sprintf("https://site%02d.example", 1:20)
files <- vapply(seq_along(sites), function(i) {
  paste0(w$body, "\nDisallow: /only-site-", i, "\n")
}, "")
names(files) <- sites
urls_many <- paste0(sample(sites, 1e5, TRUE), w$paths)
fetched_like <- files[ruleward::url_origin(urls_many)]   # the README's pattern: one file per URL
for (reading in c("rep", "yandex", "bing")) {
  f <- get(paste0(reading, "_verdicts"))
  agent <- c(rep = "*", yandex = "Yandex", bing = "bingbot")[[reading]]
  t <- turns(function() f(files, urls_many, agent), function() f(w$body, w$urls, agent))
  t2 <- per_call(list(function() f(fetched_like, urls_many, agent)), 3L)[[1L]]
  cat(sprintf("  %-16s 20 sites %.4f s | one file %.4f s | ratio %.2fx | one file per URL %.3f s\n",
              paste0(reading, "_verdicts()"), t[1], t[2], t[1] / t[2], t2))
}
t <- turns(function() robots_compare(files, urls_many), function() robots_compare(w$body, w$urls),
           times = 3L)
cat(sprintf("  %-16s 20 sites %.4f s | one file %.4f s | ratio %.2fx\n", "robots_compare()",
            t[1], t[2], t[1] / t[2]))
t <- turns(function() robots_verdicts(files, urls_many), function() robots_verdicts(w$body, w$urls),
           times = 3L)
cat(sprintf("  %-16s 20 sites %.4f s | one file %.4f s | ratio %.2fx\n", "robots_verdicts()",
            t[1], t[2], t[1] / t[2]))

# --- 2. the real corpus, one URL per file ---------------------------------------
if (nzchar(corpus)) {
  paths <- list.files(corpus, pattern = "\\.txt$", full.names = TRUE)
  bodies <- lapply(paths, function(p) readBin(p, "raw", file.size(p)))
  compile <- getNativeSymbolInfo("_ruleward_ruleward_rep_policy_compile_", getLoadedDLLs()[["ruleward"]])
  alone <- function() for (b in bodies) .Call(compile, b)
  through <- function() rep_allowed(bodies, rep("/search/x", length(bodies)), "examplebot")
  ca <- min(replicate(5, cpu(alone)))
  ct <- min(replicate(5, cpu(through)))
  cat(sprintf("== %d corpus files, one URL each: rep_allowed() %.3f s CPU, compiling alone %.3f s CPU, ratio %.2fx\n",
              length(bodies), ct, ca, ct / ca))
} else {
  cat("== corpus not found (set RULEWARD_CORPUS): corpus step skipped\n")
}

# --- 3. the common workload against spiderbar ----------------------------------
bench_peer("spiderbar")
# Both sides get the workload's paths, which is what can_fetch() takes.
cat(sprintf("== common workload: %d paths on one body of %d bytes\n", length(w$paths),
            nchar(w$body, "bytes")))
fs <- list(
  rep = function() rep_verdicts(w$body, w$paths, "*"),
  rep_allowed = function() rep_allowed(w$body, w$paths, "*"),
  yandex = function() yandex_verdicts(w$body, w$paths, "Yandex"),
  bing = function() bing_verdicts(w$body, w$paths, "bingbot")
)
if (requireNamespace("spiderbar", quietly = TRUE)) {
  fs$spiderbar <- function() {
    rt <- spiderbar::robxp(w$body)
    spiderbar::can_fetch(rt, w$paths, "*")
  }
}
times <- per_call(fs)
cat(sprintf("  (elapsed time of one call, best of 5 rounds of at least 0.25 s each; load %s)\n",
            paste(readLines("/proc/loadavg", warn = FALSE), collapse = "")))
if ("spiderbar" %in% names(times)) {
  peer <- times[["spiderbar"]]
  times <- times[names(times) != "spiderbar"]
  for (r in names(times)) {
    cat(sprintf("  %-11s %.4f s  %s rows/s  %.1fx spiderbar::can_fetch() (%.4f s)\n", r, times[[r]],
                format(round(length(w$paths) / times[[r]]), big.mark = ",", scientific = FALSE), peer / times[[r]], peer))
  }
} else {
  for (r in names(times)) cat(sprintf("  %-11s %.3f s (spiderbar unavailable)\n", r, times[[r]]))
}
