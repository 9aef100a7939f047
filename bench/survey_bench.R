# Survey benchmark: every real robots.txt of the shared corpus x 20 crawler
# names x 10 probe paths x the three readings, sequentially and on two local
# worker processes, in the same run; then the same files ten times over, and
# the most this machine gives two workers on plain R arithmetic.
#   Rscript bench/survey_bench.R [LIB] [CORPUS_DIR]
# The corpus is read in place; without it the benchmark says so and stops.

args <- commandArgs(trailingOnly = TRUE)
bench_script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(bench_script), "corpus.R"))
bench_library(if (length(args) >= 1L) args[[1L]])
corpus <- bench_corpus(if (length(args) >= 2L) args[[2L]])
if (!nzchar(corpus)) {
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

# R's socket clusters send each future over a TCP connection; with the
# session's default socket options a message of more than a few kilobytes
# waits about 40 ms for the peer's delayed acknowledgement (parallelly turns
# the delay off on the workers' side only). Both settings are measured.
plans <- list(
  "1 worker" = function() future::plan(future::sequential),
  "2 workers" = function() future::plan(future::multisession, workers = 2),
  "2 workers, no-delay sockets" = function() {
    options(socketOptions = "no-delay")
    future::plan(future::multisession, workers = 2)
  }
)

# The speed of this machine drifts from one minute to the next, so the
# plans take turns: `turns` turns of `runs` runs under each plan, and the
# best run of each plan counts. Every turn starts afresh, with new workers,
# and runs the survey once untimed first: a fresh process loads the package
# and grows its memory during its first chunks, which a long survey pays
# once. Every run must give the same table.
measure <- function(survey_once, turns, runs) {
  times <- matrix(NA_real_, runs * turns, length(plans), dimnames = list(NULL, names(plans)))
  first <- NULL
  for (turn in seq_len(turns)) {
    for (label in names(plans)) {
      plans[[label]]()
      invisible(survey_once())
      for (k in seq_len(runs)) {
        elapsed <- system.time(res <- survey_once())[["elapsed"]]
        times[runs * (turn - 1L) + k, label] <- elapsed
        if (is.null(first)) first <- res else stopifnot(identical(res, first))
      }
      future::plan(future::sequential)
      options(socketOptions = NULL)
    }
  }
  best <- apply(times, 2L, min)
  for (label in names(plans)) {
    cat(sprintf("  %-28s best %.2f s (runs %s)%s\n", paste0(label, ":"), best[[label]],
                paste(sprintf("%.2f", times[, label]), collapse = ", "),
                if (label == "1 worker") "" else
                  sprintf(" -> speed-up %.2fx", best[["1 worker"]] / best[[label]])))
  }
  cat("  identical results under every plan: yes\n")
  first
}

res <- measure(function() {
  robots_survey(corpus, agent = agents, paths = paths, pattern = "\\.txt$")
}, turns = 3L, runs = 2L)
n_evaluations <- sum(!res$status %in% c("unsupported_crawler", "read_error",
                                        "not_a_file")) * length(paths)
cat(sprintf("  rows: %d (site x crawler x reading), probe evaluations: %d\n", nrow(res),
            n_evaluations))

# A survey of half a second spends a good part of it starting futures and
# putting rows together in this session; a larger one shows how the work
# itself divides. The same files ten times over, each time as other sites.
copies <- 10L
many <- stats::setNames(rep(file.path(corpus, files), copies),
                        paste0(rep(seq_len(copies), each = length(files)), "/", files))
cat(sprintf("survey: the same files %d times over (%d sites), as above\n", copies,
            length(many)))
invisible(measure(function() robots_survey(many, agent = agents, paths = paths),
                  turns = 2L, runs = 1L))

# The ceiling this machine puts on two workers: a loop of plain R arithmetic,
# twice, in one worker and in two (virtual cores that share a physical one
# do not double the work done).
spin <- function(i) {
  s <- 0
  for (k in seq_len(3e7)) s <- s + k
  s
}
spin <- compiler::cmpfun(spin)
future::plan(future::sequential)
one <- min(replicate(3L, system.time(for (i in 1:2) spin(i))[["elapsed"]]))
options(socketOptions = "no-delay")
future::plan(future::multisession, workers = 2)
invisible(future.apply::future_lapply(1:2, function(i) i))
two <- min(replicate(3L, system.time(future.apply::future_lapply(1:2, spin))[["elapsed"]]))
future::plan(future::sequential)
options(socketOptions = NULL)

cat(sprintf("  machine ceiling (plain R loop, twice): 1 worker %.2f s, 2 workers %.2f s -> %.2fx\n",
            one, two, one / two))
print(table(res$status, res$reading))
top <- survey_summary(res)
print(head(top[order(-top$full_share), c("agent", "reading", "sites", "full", "full_share",
                                          "full_low", "full_high")], 8), row.names = FALSE)
