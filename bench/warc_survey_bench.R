# Archive survey benchmark: a synthetic crawl archive made from the real
# corpus files under made-up host names (a request and a response record per
# site, in several .warc.gz files), surveyed end to end -- read, decompress,
# the three readings, Parquet parts written as chunks finish -- with 1 and 2
# local workers in the same run, beside the most this machine gives two
# workers on plain R arithmetic. Prints records per second, the times and
# the peak memory of this session during each survey (with one worker the
# survey runs in this session; with two, this session only gathers).
#   Rscript bench/warc_survey_bench.R [LIB] [CORPUS_DIR] [SITES]
# SITES (default 100000) sites make twice as many records.

args <- commandArgs(trailingOnly = TRUE)
bench_script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(bench_script), "corpus.R"))
bench_library(if (length(args) >= 1L) args[[1L]])
corpus <- bench_corpus(if (length(args) >= 2L) args[[2L]])
if (!nzchar(corpus)) {
  cat("warc survey bench: no corpus directory; skipped\n")
  quit(save = "no")
}
n_sites <- if (length(args) >= 3L) as.integer(args[[3L]]) else 100000L
for (pkg in c("future", "nanoparquet")) {
  if (!requireNamespace(pkg, quietly = TRUE)) {
    cat("warc survey bench:", pkg, "is not installed; skipped\n")
    quit(save = "no")
  }
}

# Starts a new peak of peak_rss_mb() (Linux 4.0 on).
reset_peak <- function() {
  invisible(tryCatch(writeLines("5", "/proc/self/clear_refs"), error = function(e) NULL,
                     warning = function(w) NULL))
}

# ---- the archive ---------------------------------------------------------------

files <- list.files(corpus, pattern = "\\.txt$", full.names = TRUE)
bodies <- lapply(files, function(f) readBin(f, "raw", file.size(f)))
n_files <- 16L
work <- tempfile("warc-bench")
dir.create(work)
paths <- file.path(work, sprintf("crawl-%05d.warc.gz", seq_len(n_files)))
built <- system.time(bytes_in <- bench_archive(bodies, n_sites, paths))[["elapsed"]]
n_records <- 2 * n_sites
cat(sprintf("archive: %d sites, %d records in %d .warc.gz files (%.0f MB, %.0f MB decompressed), built in %.0f s\n",
            n_sites, n_records, n_files, sum(file.size(paths)) / 1e6, bytes_in / 1e6, built))

# ---- the survey -----------------------------------------------------------------

agents <- c("otherbot", "bingbot", "adidxbot", "Yandex", "YandexAdditionalBot", "GPTBot",
            "ChatGPT-User", "OAI-SearchBot", "CCBot", "anthropic-ai", "ClaudeBot",
            "PerplexityBot", "Bytespider", "Applebot", "Applebot-Extended", "ia_archiver",
            "DuckDuckBot", "Baiduspider", "facebookexternalhit", "Amazonbot")
urls <- c("/", "/search?q=a", "/wp-admin/", "/wp-admin/admin-ajax.php", "/api/v1/items",
          "/private/", "/images/photo.jpg", "/blog/2024/post.html", "/cart", "/%E9t%C3%A9/")

rm(bodies)
reading_only <- system.time(for (p in paths) invisible(robots_read_warc(p)))[["elapsed"]]
cat(sprintf("reading alone (robots_read_warc, 1 process): %.1f s, %.0f records/s\n",
            reading_only, n_records / reading_only))

run <- function(label, plan) {
  plan()
  out <- file.path(work, gsub("[^a-z0-9]", "", label))
  gc(reset = TRUE)
  reset_peak()
  elapsed <- system.time(handle <- robots_survey(paths, agent = agents, paths = urls,
                                                 output = out))[["elapsed"]]
  peak <- sum(gc()[, 6L])
  future::plan(future::sequential)
  rows <- sum(handle$rows)
  cat(sprintf(paste0("  %-10s %.1f s, %.0f records/s, %s rows in %d Parquet parts; this ",
                     "session: R heap peak %.0f MB, resident peak %.0f MB\n"),
              paste0(label, ":"), elapsed, n_records / elapsed, format(rows, big.mark = ","),
              length(handle$files), peak, peak_rss_mb()))
  list(elapsed = elapsed, out = out, handle = handle)
}
cat(sprintf("survey: %d crawlers x %d probe paths x 3 readings, rows to Parquet\n",
            length(agents), length(urls)))
options(socketOptions = "no-delay")
one <- run("1 worker", function() future::plan(future::sequential))
two <- run("2 workers", function() future::plan(future::multisession, workers = 2))
same <- identical(survey_collect(one$handle), survey_collect(two$handle))
cat(sprintf("  speed-up with 2 workers: %.2fx; the two tables are identical: %s\n",
            one$elapsed / two$elapsed, if (same) "yes" else "NO"))

# The ceiling: a loop of plain R arithmetic, twice, in one worker and in two.
spin <- compiler::cmpfun(function(i) {
  s <- 0
  for (k in seq_len(3e7)) s <- s + k
  s
})
future::plan(future::sequential)
t1 <- min(replicate(3L, system.time(for (i in 1:2) spin(i))[["elapsed"]]))
future::plan(future::multisession, workers = 2)
invisible(future::value(lapply(1:2, function(i) future::future(i))))
t2 <- min(replicate(3L, system.time(future::value(lapply(1:2, function(i) {
  future::future(spin(i), globals = list(spin = spin, i = i))
})))[["elapsed"]]))
future::plan(future::sequential)
cat(sprintf("  machine ceiling (plain R loop, twice): 1 worker %.2f s, 2 workers %.2f s -> %.2fx\n",
            t1, t2, t1 / t2))
unlink(work, recursive = TRUE)
