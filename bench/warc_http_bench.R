# Archives over HTTP: a crawl's listing of 16 .warc.gz files (100,000 sites,
# 200,000 records, bodies from the real corpus under made-up host names),
# served by a local web server on 127.0.0.1, read and surveyed from the
# listing's URLs as a researcher would: reading alone, then the survey with
# 1 and 2 workers, in the same run. Each is measured in an R session of its
# own (R keeps the memory it once used, so a peak read after another run
# would be that run's). Prints records per second for each, the peak memory
# of that main R session, and what the figures make of a whole crawl's
# robots.txt subset.
#   Rscript bench/warc_http_bench.R [LIB] [CORPUS_DIR] [SITES]

args <- commandArgs(trailingOnly = TRUE)
bench_script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(bench_script), "corpus.R"))
bench_library(if (length(args) >= 1L) args[[1L]])

# One measurement in this session: --measure MODE LISTING_URL BASE
if (length(args) >= 5L && args[[2L]] == "--measure") {
  mode <- args[[3L]]
  urls <- warc_paths(args[[4L]], args[[5L]])
  agents <- c("otherbot", "GPTBot", "CCBot", "bingbot", "Yandex")
  probe <- c("/", "/wp-admin/", "/private/", "/search?q=a")
  if (mode == "read") {
    elapsed <- system.time(n <- length(robots_read_warc(urls)))[["elapsed"]]
  } else {
    if (mode == "survey2") future::plan(future::multisession, workers = 2)
    elapsed <- system.time(n <- nrow(robots_survey(urls, agent = agents, paths = probe)))[["elapsed"]]
    future::plan(future::sequential)
  }
  cat(elapsed, n, peak_rss_mb(), "\n")
  quit(save = "no")
}
corpus <- bench_corpus(if (length(args) >= 2L) args[[2L]])
if (!nzchar(corpus)) {
  cat("warc http bench: no corpus directory; skipped\n")
  quit(save = "no")
}
n_sites <- if (length(args) >= 3L) as.integer(args[[3L]]) else 100000L
for (pkg in c("future", "webfakes")) {
  if (!requireNamespace(pkg, quietly = TRUE)) {
    cat("warc http bench:", pkg, "is not installed; skipped\n")
    quit(save = "no")
  }
}

# ---- the archive and its listing ------------------------------------------------

files <- list.files(corpus, pattern = "\\.txt$", full.names = TRUE)
bodies <- lapply(files, function(f) readBin(f, "raw", file.size(f)))
n_files <- 16L
work <- tempfile("warc-http-bench")
dir.create(work)
built <- system.time({
  names <- sprintf("crawl-data/BENCH/segments/%d/robotstxt/part-%05d.warc.gz",
                   seq_len(n_files), seq_len(n_files))
  bench_archive(bodies, n_sites, file.path(work, basename(names)))
  listing <- gzfile(file.path(work, "robotstxt.paths.gz"), "w")
  writeLines(names, listing)
  close(listing)
})[["elapsed"]]
n_records <- 2 * n_sites
size_mb <- sum(file.size(list.files(work, "\\.warc\\.gz$", full.names = TRUE))) / 1e6
cat(sprintf("archive: %d sites, %d records in %d .warc.gz files (%.0f MB), built in %.0f s\n",
            n_sites, n_records, n_files, size_mb, built))

# ---- the server -------------------------------------------------------------------

app <- webfakes::new_app()
app$locals$dir <- work
app$get(webfakes::new_regexp("^/"), function(req, res) {
  path <- file.path(req$app$locals$dir, basename(req$path))
  if (!file.exists(path)) return(res$set_status(404L)$send("no such file\n"))
  res$set_type("application/octet-stream")$send(readBin(path, "raw", file.size(path)))
})
server <- webfakes::new_app_process(app, opts = webfakes::server_opts(interfaces = "127.0.0.1",
                                                                     num_threads = 4))
base <- sub("/$", "", server$url())
urls <- warc_paths(paste0(base, "/robotstxt.paths.gz"), base)
cat(sprintf("listing: %d archive URLs from %s\n", length(urls), paste0(base, "/robotstxt.paths.gz")))

# ---- reading and surveying ------------------------------------------------------------

listing_url <- paste0(base, "/robotstxt.paths.gz")
measure <- function(mode) {
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c(shQuote(bench_script), shQuote(if (length(args) >= 1L) args[[1L]] else ""),
                   "--measure", mode, shQuote(listing_url), shQuote(base)), stdout = TRUE)
  v <- as.numeric(strsplit(trimws(out[length(out)]), " ")[[1L]])
  list(elapsed = v[1L], n = v[2L], peak = v[3L])
}
read <- measure("read")
stopifnot(read$n == n_sites)
cat(sprintf("reading alone (robots_read_warc over HTTP, 1 process): %.1f s, %.0f records/s; resident peak %.0f MB\n",
            read$elapsed, n_records / read$elapsed, read$peak))
cat(sprintf("survey: 5 crawlers x 4 probe paths x 3 readings, in memory\n"))
one <- measure("survey1")
two <- measure("survey2")
for (x in list(list("1 worker:", one), list("2 workers:", two))) {
  cat(sprintf("  %-10s %.1f s, %.0f records/s, %s rows; main session: resident peak %.0f MB\n",
              x[[1L]], x[[2L]]$elapsed, n_records / x[[2L]]$elapsed,
              format(x[[2L]]$n, big.mark = ","), x[[2L]]$peak))
}
cat(sprintf("  speed-up with 2 workers: %.2fx (load average during the run: %s)\n",
            one$elapsed / two$elapsed, paste(readLines("/proc/loadavg"), collapse = "")))

# A crawl's robots.txt subset: about 180 million fetches, each a request, a
# response and a metadata record.
crawl_records <- 180e6 * 3
per_core <- n_records / one$elapsed
for (cores in c(2, 16, 64)) {
  cat(sprintf("  estimate: a crawl's robots.txt subset (%.0f M records) on %d cores at %.0f records/s per core: %.1f h\n",
              crawl_records / 1e6, cores, per_core, crawl_records / (per_core * cores) / 3600))
}
server$stop()
unlink(work, recursive = TRUE)
