# Archive files spread over workers: one large .warc.gz of distinct bodies
# (bench/warc_chunks_synth.py: a corpus file and a line naming the site, so
# no two sites share a body) surveyed on 1, 2, 4 and 8 mirai daemons at
# 127.0.0.1, the file read in byte ranges (the default range size) so that
# every daemon has a share of it. Prints per run the records per second,
# the CPU seconds of this session against those of the daemons (this
# session only schedules and joins, and sleeps while it waits; its garbage
# collection is shown apart, as most of it is the heap's growth in the
# first survey of a process), and the peak memory of this session and of
# the largest daemon. Give WORKERS as 1,2,4,1 to see the first survey of
# the process beside a later one.
#   Rscript bench/warc_chunks_bench.R [LIB] [CORPUS_DIR] [SITES] [WORKERS] [ARCHIVE]
# SITES (default 1000000) sites make twice as many records; WORKERS is a
# comma-separated list (default 1,2,4,8); ARCHIVE, when it exists, is used
# as it is (it must hold SITES sites), else it is made there.

args <- commandArgs(trailingOnly = TRUE)
bench_script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(bench_script), "corpus.R"))
bench_library(if (length(args) >= 1L) args[[1L]])
corpus <- bench_corpus(if (length(args) >= 2L && nzchar(args[[2L]])) args[[2L]])
if (!nzchar(corpus)) {
  cat("warc chunks bench: no corpus directory; skipped\n")
  quit(save = "no")
}
n_sites <- if (length(args) >= 3L) as.integer(args[[3L]]) else 1000000L
workers <- if (length(args) >= 4L) as.integer(strsplit(args[[4L]], ",")[[1L]]) else c(1L, 2L, 4L, 8L)
archive <- if (length(args) >= 5L) args[[5L]] else tempfile("chunks-bench", fileext = ".warc.gz")
for (pkg in c("future", "future.mirai", "mirai")) {
  if (!requireNamespace(pkg, quietly = TRUE)) {
    cat("warc chunks bench:", pkg, "is not installed; skipped\n")
    quit(save = "no")
  }
}
# The daemons load the same copy of the package.
Sys.setenv(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))

if (!file.exists(archive)) {
  built <- system.time(plain <- system2("python3", c(file.path(dirname(bench_script),
                                                              "warc_chunks_synth.py"),
                                                    shQuote(corpus), n_sites, shQuote(archive)),
                                        stdout = TRUE))[["elapsed"]]
  cat(sprintf("archive: %d sites, %d records, %.0f MB (%.0f MB decompressed), made in %.0f s\n",
              n_sites, 2L * n_sites, file.size(archive) / 1e6, as.numeric(plain) / 1e6, built))
} else {
  cat(sprintf("archive: %s, %.0f MB\n", archive, file.size(archive) / 1e6))
}
n_records <- 2 * n_sites
ranges <- length(ruleward:::survey_warc_chunks(archive))
cat(sprintf("ranges of %.0f MiB: %d\n", ruleward:::survey_warc_chunk_bytes() / 2^20, ranges))

# Four crawlers (one per reading that reads it, and two the REP reading
# alone reads): the rows of a million sites stay a few GB in this session.
agents <- c("otherbot", "GPTBot", "bingbot", "Yandex")

reset_peak <- function() {
  invisible(tryCatch(writeLines("5", "/proc/self/clear_refs"), error = function(e) NULL,
                     warning = function(w) NULL))
}

# The daemon processes: each writes its process id into a folder.
daemon_pids <- function(n) {
  dir <- tempfile("pids")
  dir.create(dir)
  mirai::everywhere(file.create(file.path(dir, Sys.getpid())), dir = dir)
  deadline <- Sys.time() + 30
  while (length(list.files(dir)) < n && Sys.time() < deadline) Sys.sleep(0.05)
  as.integer(list.files(dir))
}

cpu_seconds <- function(pid) {
  stat <- strsplit(readLines(sprintf("/proc/%d/stat", pid)), " ")[[1L]]
  (as.numeric(stat[[14L]]) + as.numeric(stat[[15L]])) / 100
}

peak_mb <- function(pid) {
  status <- readLines(sprintf("/proc/%d/status", pid))
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmHWM", status, value = TRUE))) / 1024
}

cat(sprintf("machine: %d cores, load before: %s\n", parallel::detectCores(),
            paste(readLines("/proc/loadavg"), collapse = "")))
for (w in workers) {
  mirai::daemons(url = "tcp://127.0.0.1:0")
  mirai::launch_local(w)
  deadline <- Sys.time() + 60
  while (mirai::status()$connections < w && Sys.time() < deadline) Sys.sleep(0.1)
  future::plan(future.mirai::mirai_cluster)
  pids <- daemon_pids(w)
  gc()
  reset_peak()
  before <- vapply(pids, cpu_seconds, 0)
  mine <- proc.time()
  collecting <- gc.time()[[1L]]
  elapsed <- system.time(res <- robots_survey(archive, agent = agents))[["elapsed"]]
  mine <- proc.time() - mine
  collecting <- gc.time()[[1L]] - collecting
  spent <- vapply(pids, cpu_seconds, 0) - before
  main_cpu <- mine[["user.self"]] + mine[["sys.self"]]
  cat(sprintf(paste0("%d worker%s: %.1f s, %.0f records/s (%.0f per worker); CPU: this session ",
                     "%.1f s (garbage collection %.1f s), daemons %.1f s (%.1f%%); peak memory: this session %.0f MB, ",
                     "largest daemon %.0f MB; %d rows; load %s\n"),
              w, if (w == 1L) "" else "s", elapsed, n_records / elapsed, n_records / elapsed / w,
              main_cpu, collecting, sum(spent), 100 * main_cpu / sum(spent), peak_rss_mb(),
              max(vapply(pids, peak_mb, 0)), nrow(res),
              strsplit(readLines("/proc/loadavg"), " ")[[1L]][[1L]]))
  rm(res)
  future::plan(future::sequential)
  mirai::daemons(0)
  Sys.sleep(1)
}
