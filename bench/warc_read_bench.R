# Archive reading over a long run: a synthetic crawl of SITES sites (a
# request and a response record each, every body its own) in files of
# 10,000 sites, read one file after the other by robots_read_warc() in this
# one process. Prints the CPU and elapsed time of each file, the records
# per second per core (CPU time), and the cost per site of the first 10,000
# sites against the last 10,000, which stays flat when nothing of a file
# read outlives it.
#   Rscript bench/warc_read_bench.R [LIB] [CORPUS_DIR] [SITES] [--recycled]
# SITES defaults to 1,000,000 (about 3 GB of files in the temporary folder,
# removed at the end; building them takes a few minutes).

args <- commandArgs(trailingOnly = TRUE)
recycled <- "--recycled" %in% args
args <- setdiff(args, "--recycled")
bench_script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(bench_script), "corpus.R"))
bench_library(if (length(args) >= 1L) args[[1L]])
corpus <- bench_corpus(if (length(args) >= 2L) args[[2L]])
if (!nzchar(corpus)) {
  cat("warc read bench: no corpus directory; skipped\n")
  quit(save = "no")
}
n_sites <- if (length(args) >= 3L) as.integer(args[[3L]]) else 1000000L
per_file <- 10000L
n_files <- ceiling(n_sites / per_file)

work <- tempfile("warc-read-bench")
dir.create(work)
on.exit(unlink(work, recursive = TRUE))
paths <- file.path(work, sprintf("crawl-%05d.warc.gz", seq_len(n_files)))
local({
  files <- list.files(corpus, pattern = "\\.txt$", full.names = TRUE)
  bodies <- lapply(files, function(f) readBin(f, "raw", file.size(f)))
  built <- system.time(for (k in seq_len(n_files)) {
    first <- (k - 1L) * per_file + 1L
    bench_archive(bodies, min(per_file, n_sites - first + 1L), paths[[k]], recycled = recycled,
                  first = first)
  })[["elapsed"]]
  cat(sprintf("archive: %s sites (%s bodies), %d files of %s sites, %.0f MB, built in %.0f s\n",
              format(n_sites, big.mark = ","), if (recycled) "recycled" else "distinct",
              n_files, format(per_file, big.mark = ","), sum(file.size(paths)) / 1e6, built))
})
invisible(gc())

cpu <- elapsed <- sites <- numeric(n_files)
for (k in seq_len(n_files)) {
  t <- system.time(got <- robots_read_warc(paths[[k]]))
  cpu[k] <- t[["user.self"]] + t[["sys.self"]]
  elapsed[k] <- t[["elapsed"]]
  sites[k] <- length(got)
  rm(got)
  cat(sprintf("  file %3d: %5.2f s CPU, %5.2f s elapsed, %s sites\n", k, cpu[k], elapsed[k],
              format(sites[k], big.mark = ",")))
}
records <- 2 * sum(sites)
cat(sprintf("read %s records in %.1f s CPU (%.1f s elapsed): %.0f records/s per core\n",
            format(records, big.mark = ",", scientific = FALSE), sum(cpu), sum(elapsed), records / sum(cpu)))
# The first and the last 10,000 sites are one file each.
first_cost <- cpu[[1L]] / sites[[1L]] * 1e6
last_cost <- cpu[[n_files]] / sites[[n_files]] * 1e6
cat(sprintf(paste0("cost per site: first %s sites %.1f us, last %s sites %.1f us (%+.1f%%); ",
                   "files 1-10 %.1f us, last 10 %.1f us\n"),
            format(sites[[1L]], big.mark = ","), first_cost,
            format(sites[[n_files]], big.mark = ","), last_cost,
            100 * (last_cost / first_cost - 1),
            sum(cpu[seq_len(min(10L, n_files))]) / sum(sites[seq_len(min(10L, n_files))]) * 1e6,
            sum(utils::tail(cpu, 10L)) / sum(utils::tail(sites, 10L)) * 1e6))
