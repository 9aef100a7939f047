# Survey benchmark: every real robots.txt of the shared corpus x 20 crawler
# names x 10 probe paths x the three readings, sequentially and on two local
# worker processes, in the same run.
#   Rscript bench/survey_bench.R [LIB] [CORPUS_DIR]
# The corpus is read in place; without it the benchmark says so and stops.

args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1L && nzchar(args[[1L]])) {
  library(ruleward, lib.loc = args[[1L]])
  # Worker processes find the package where this session found it.
  .libPaths(c(normalizePath(args[[1L]]), .libPaths()))
} else {
  library(ruleward)
}

# A directory named on the command line is the only one tried; otherwise
# RULEWARD_CORPUS, then the corpus beside the repository.
corpus <- if (length(args) >= 2L) args[[2L]] else c(Sys.getenv("RULEWARD_CORPUS"),
                                                    file.path("..", "shared", "corpus", "real"))
corpus <- corpus[nzchar(corpus) & dir.exists(corpus)]
if (!length(corpus)) {
  cat("survey bench: no corpus directory (give it as the second argument or in",
      "RULEWARD_CORPUS); skipped\n")
  quit(save = "no")
}
corpus <- corpus[[1L]]
for (pkg in c("future", "future.apply")) {
  if (!requireNamespace(pkg, quietly = TRUE)) {
    cat("survey bench:", pkg, "is not installed; skipped\n")
    quit(save = "no")
  }
}

agents <- c("otherbot", "bingbot", "adidxbot", "Yandex", "YandexAdditionalBot", "GPTBot",
            "ChatGPT-User", "OAI-SearchBot", "CCBot", "anthropic-ai", "ClaudeBot",
            "PerplexityBot", "Bytespider", "Applebot", "Applebot-Extended", "ia_archiver",
            "DuckDuckBot", "Baiduspider", "facebookexternalhit", "Amazonbot")
paths <- c("/", "/search?q=a", "/wp-admin/", "/wp-admin/admin-ajax.php", "/api/v1/items",
           "/private/", "/images/photo.jpg", "/blog/2024/post.html", "/cart", "/%E9t%C3%A9/")
stopifnot(length(agents) == 20L, length(paths) == 10L)

files <- list.files(corpus, pattern = "\\.txt$", recursive = TRUE)
size <- sum(file.size(file.path(corpus, files)))
cat(sprintf("survey: %d files (%.1f MB) x %d crawlers x %d probe paths x 3 readings\n",
            length(files), size / 2^20, length(agents), length(paths)))

run <- function() {
  elapsed <- system.time(res <- robots_survey(corpus, agents = agents, paths = paths,
                                              pattern = "\\.txt$"))[["elapsed"]]
  list(res = res, elapsed = elapsed)
}

future::plan(future::sequential)
seq1 <- run()
seq2 <- run()
t1 <- min(seq1$elapsed, seq2$elapsed)

started <- system.time({
  future::plan(future::multisession, workers = 2)
  # The workers load the package on their first chunk; that start is timed
  # apart from the survey.
  invisible(robots_survey(system.file("extdata", "survey", package = "ruleward"),
                          chunk_size = 1))
})[["elapsed"]]
par1 <- run()
par2 <- run()
future::plan(future::sequential)
t2 <- min(par1$elapsed, par2$elapsed)

stopifnot(identical(seq1$res, seq2$res), identical(seq1$res, par1$res),
          identical(seq1$res, par2$res))
res <- seq1$res
n_rows <- nrow(res)
n_evaluations <- sum(!res$status %in% c("unsupported_crawler", "read_error", "too_large",
                                        "not_a_file")) * length(paths)
cat(sprintf("  rows: %d (site x crawler x reading), probe evaluations: %d\n", n_rows,
            n_evaluations))
cat(sprintf("  1 worker:  %.2f s (runs: %.2f, %.2f)\n", t1, seq1$elapsed, seq2$elapsed))
cat(sprintf("  2 workers: %.2f s (runs: %.2f, %.2f; starting the workers took %.2f s)\n",
            t2, par1$elapsed, par2$elapsed, started))
cat(sprintf("  speed-up:  %.2fx; identical results: yes\n", t1 / t2))
print(table(res$status, res$reading))
print(head(survey_summary(res)[order(-survey_summary(res)$blocked), ], 8), row.names = FALSE)
