# What the question pipeline costs on top of the engines, measured side by
# side in one run:
#   1. the common workload (../shared/bench/workload.R) with 10^6 URLs, CPU
#      time: rep_allowed() and each reading's rows through the package's
#      verdict functions, beside spiderbar's can_fetch() (an independent
#      robots.txt package, installed for this comparison only, into a
#      temporary library, when it is not there already);
#   2. an archive survey of SITES sites (default 20,000) made from the real
#      corpus, 14 crawlers, three readings, one worker: reading the archive
#      alone, the plain survey, and the survey with the published method.
#
#   Rscript bench/pipeline_bench.R [LIB] [CORPUS] [SITES]
args <- commandArgs(trailingOnly = TRUE)
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "corpus.R"))
bench_library(if (length(args) >= 1L) args[[1L]])
corpus <- bench_corpus(if (length(args) >= 2L) args[[2L]])
n_sites <- if (length(args) >= 3L) as.integer(args[[3L]]) else 20000L
source_workload(script)

cpu <- function(f) {
  t <- system.time(f())
  t[["user.self"]] + t[["sys.self"]]
}
# Best of `times` runs of each, the functions taking turns so that all see
# the same machine.
best <- function(fs, times = 5L) {
  out <- matrix(NA_real_, times, length(fs), dimnames = list(NULL, names(fs)))
  for (i in seq_len(times)) for (f in names(fs)) out[i, f] <- cpu(fs[[f]])
  apply(out, 2L, min)
}

# ---- 1. the common workload --------------------------------------------------
bench_peer("spiderbar")
w <- bench_workload(1e6L)
cat(sprintf("== common workload: %s paths on one body of %d bytes, CPU seconds, best of 5\n",
            format(length(w$paths), big.mark = ","), nchar(w$body, "bytes")))
fs <- list(
  rep_allowed = function() rep_allowed(w$body, w$paths, "*"),
  rep_verdicts = function() rep_verdicts(w$body, w$paths, "*"),
  yandex_verdicts = function() yandex_verdicts(w$body, w$paths, "Yandex"),
  bing_verdicts = function() bing_verdicts(w$body, w$paths, "bingbot")
)
if (requireNamespace("spiderbar", quietly = TRUE)) {
  fs$spiderbar <- function() spiderbar::can_fetch(spiderbar::robxp(w$body), w$paths, "*")
}
t <- best(fs)
for (f in setdiff(names(t), "spiderbar")) {
  cat(sprintf("  %-16s %6.3f s  %s rows/s%s\n", f, t[[f]],
              format(round(length(w$paths) / t[[f]]), big.mark = ",", scientific = FALSE),
              if ("spiderbar" %in% names(t)) {
                sprintf("  %5.1fx spiderbar::can_fetch() (%.3f s)", t[["spiderbar"]] / t[[f]],
                        t[["spiderbar"]])
              } else {
                ""
              }))
}
rm(w)

# ---- 2. an archive survey -------------------------------------------------------
if (!nzchar(corpus)) {
  cat("== corpus not found (set RULEWARD_CORPUS): survey step skipped\n")
  quit(save = "no")
}
files <- list.files(corpus, pattern = "\\.txt$", full.names = TRUE)
bodies <- lapply(files, function(f) readBin(f, "raw", file.size(f)))
work <- tempfile("pipeline-bench")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)
archive <- file.path(work, "crawl.warc.gz")
invisible(bench_archive(bodies, n_sites, archive))
rm(bodies)
agents <- c("otherbot", "bingbot", "adidxbot", "Yandex", "GPTBot", "ChatGPT-User", "CCBot",
            "anthropic-ai", "ClaudeBot", "PerplexityBot", "Bytespider", "Applebot",
            "ia_archiver", "DuckDuckBot")
cat(sprintf("== archive survey: %s sites (%s records, %d corpus files), %d crawlers, 3 readings, one worker, CPU seconds, best of 3\n",
            format(n_sites, big.mark = ","), format(2 * n_sites, big.mark = ","), length(files),
            length(agents)))
future::plan(future::sequential)
t <- best(list(
  read = function() robots_read_warc(archive),
  survey = function() robots_survey(archive, agent = agents),
  published = function() robots_survey(archive, agent = agents, published = TRUE)
), times = 3L)
cat(sprintf("  reading alone      %6.2f s\n", t[["read"]]))
cat(sprintf("  plain survey       %6.2f s  %.2fx the reading\n", t[["survey"]],
            t[["survey"]] / t[["read"]]))
cat(sprintf("  published = TRUE   %6.2f s  %.2fx the plain survey\n", t[["published"]],
            t[["published"]] / t[["survey"]]))
