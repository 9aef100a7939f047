# A hostile web: time and peak memory of robots_fetch() on one bad site.
#   * bomb:     a gzip body of about 1.5 MB that decodes to MIB MiB (default 1536);
#   * endless:  a chunked body that never ends, sent as fast as it is read;
#   * drip:     headers at once, then one byte a second;
#   * big:      a plain 3 MB body (the figures of an ordinary large fetch);
#   * file:     robots_read() of a file of MIB MiB (growth is in file sizes).
#   Rscript bench/hostile_bench.R [LIB] [MIB]   (from the repository's top)
#
# The sites are served by tests/testthat/hostile_server.py (Python 3) on
# 127.0.0.1. Each case runs in a fresh R process, so that one case's memory
# is not another's: peak memory is the process's resident high-water mark
# (VmHWM, Linux) at the end, and "growth" is that less the resident size
# just before the call. The call's timeout is the default (10 s).
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1L && nzchar(args[[1L]])) normalizePath(args[[1L]]) else ""
mib <- if (length(args) >= 2L) as.integer(args[[2L]]) else 1536L
case <- Sys.getenv("RULEWARD_BENCH_CASE")

status_kib <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line))
}

if (!nzchar(case)) {
  # The parent: the server, then one child process per case.
  python <- Sys.which("python3")
  server <- file.path("tests", "testthat", "hostile_server.py")
  if (!nzchar(python) || !file.exists(server) || !file.exists("/proc/self/status")) {
    cat("hostile_bench: needs python3, Linux and the repository's top as working directory\n")
    quit(save = "no")
  }
  out <- tempfile()
  pid_file <- tempfile()
  system(sprintf("%s %s --lifetime 900 > %s 2>/dev/null & echo $! > %s", python,
                 shQuote(server), shQuote(out), shQuote(pid_file)))
  pid <- as.integer(readLines(pid_file))
  on.exit(tools::pskill(pid), add = TRUE)
  for (i in 1:50) if (length(readLines(out, warn = FALSE))) break else Sys.sleep(0.1)
  port <- readLines(out, warn = FALSE)[[1L]]
  # Builds the bomb once, before any case is timed.
  invisible(curl::curl_fetch_memory(sprintf("http://bomb-%d.localhost:%s/robots.txt", mib, port),
                                     handle = curl::new_handle(http_content_decoding = 0L)))
  script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  cat(sprintf("robots_fetch() on hostile sites (library %s)\n", if (nzchar(lib)) lib else "default"))
  cat(sprintf("%-8s %9s %11s %11s  %-12s %12s  %s\n", "case", "seconds", "peak MiB",
              "growth MiB", "status", "bytes kept", "error"))
  file <- tempfile(fileext = ".txt")
  con <- file(file, "wb")
  line <- charToRaw("Disallow: /0123456789abcdef0123456789abcdef0123456789abcdef012345\n")
  block <- rep(line, 2^20 / length(line))
  for (i in seq_len(mib)) writeBin(block, con)
  close(con)
  on.exit(unlink(file), add = TRUE)
  for (name in c("bomb", "endless", "drip", "big", "file")) {
    res <- system2(file.path(R.home("bin"), "Rscript"), c(shQuote(script), shQuote(lib), mib),
                   stdout = TRUE,
                   env = c(paste0("RULEWARD_BENCH_CASE=", name), paste0("RULEWARD_BENCH_PORT=", port),
                           paste0("RULEWARD_BENCH_FILE=", file)))
    cat(res, sep = "\n")
  }
  unlink(file)
  tools::pskill(pid)
  on.exit()
  quit(save = "no")
}

if (nzchar(lib)) .libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(ruleward))
port <- Sys.getenv("RULEWARD_BENCH_PORT")
host <- switch(case, bomb = sprintf("bomb-%d", mib), endless = "endless", drip = "drip",
               big = "plain-3000000", file = "unused")
url <- sprintf("http://%s.localhost:%s", host, port)
invisible(gc())
before <- status_kib("VmRSS")
started <- Sys.time()
res <- tryCatch(if (case == "file") robots_read(Sys.getenv("RULEWARD_BENCH_FILE")) else
                  robots_fetch(url, cache = "none", progress = FALSE),
                error = function(e) e)
seconds <- as.double(difftime(Sys.time(), started, units = "secs"))
peak <- status_kib("VmHWM")
if (inherits(res, "error")) {
  status <- "ERROR"
  kept <- NA_real_
  error <- conditionMessage(res)
} else {
  site <- if (inherits(res, "robots")) res else res[[1L]]
  status <- site$status
  if (isTRUE(site$truncated)) status <- paste(status, "(cut)")
  if (case == "file") status <- sprintf("%s, %.2fx", status, (peak - before) * 1024 / site$size)
  kept <- site$size
  error <- if (is.na(site$error)) "" else site$error
}
cat(sprintf("%-8s %9.2f %11.1f %11.1f  %-12s %12.0f  %s\n", case, seconds, peak / 1024,
            (peak - before) / 1024, status, kept, substr(gsub("\n", " ", error), 1L, 60L)))
