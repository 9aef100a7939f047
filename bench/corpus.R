# What the R benchmarks share.

# Loads ruleward, from the library `lib` (a benchmark's first argument) when
# one is given. `lib` goes first on the library path, so that the worker
# processes a benchmark starts load the same copy.
bench_library <- function(lib = NULL) {
  if (length(lib) && nzchar(lib)) .libPaths(c(normalizePath(lib), .libPaths()))
  library(ruleward)
}

# The folder of real robots.txt files for the R benchmarks: the folder given
# on the command line, else $RULEWARD_CORPUS, else the shared corpus beside
# the repository (benchmarks run from the repository's top). "" when none
# of them exists.
bench_corpus <- function(given = NULL) {
  candidates <- c(given, Sys.getenv("RULEWARD_CORPUS"), file.path("..", "shared", "corpus", "real"))
  candidates <- candidates[nzchar(candidates) & dir.exists(candidates)]
  if (length(candidates)) candidates[[1L]] else ""
}

# The shared verdict-speed workload (../shared/bench/workload.R), sourced
# from beside the repository whether the benchmark runs from the
# repository's top or from its own folder.
source_workload <- function(script) {
  file <- file.path(dirname(script), "..", "..", "shared", "bench", "workload.R")
  if (!file.exists(file)) file <- file.path("..", "shared", "bench", "workload.R")
  source(file)
}

# Makes an independent package that a benchmark compares against loadable:
# when it is not installed, it is installed for this run only, into a
# temporary library put first on the library path.
bench_peer <- function(pkg) {
  if (requireNamespace(pkg, quietly = TRUE)) return(invisible(TRUE))
  lib <- file.path(tempdir(), "peer-lib")
  dir.create(lib, showWarnings = FALSE)
  .libPaths(c(lib, .libPaths()))
  if (!requireNamespace(pkg, quietly = TRUE)) {
    try(utils::install.packages(pkg, lib = lib, quiet = TRUE))
  }
  invisible(requireNamespace(pkg, quietly = TRUE))
}

# Peak resident memory of this process in MB, from the kernel (Linux).
peak_rss_mb <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmHWM", status, value = TRUE))) / 1024
}

# A synthetic crawl archive: for site i of `n_sites`, a request and a 200
# response for https://site<i>.example/robots.txt, the sites dealt in turn
# to the .warc.gz files at `paths`. Site i's body is bodies[[i]] (recycled)
# with a comment line naming the site added at its end, so that every body
# is its own, as in a real crawl; `recycled = TRUE` leaves the bodies as
# they are, so that sites share them. `first` numbers the first site (files
# made in turn for one long run). Each file is one gzip stream at the
# fastest level: a member per record would take a benchmark longer to build
# than to read. Returns the bytes written before compression.
bench_archive <- function(bodies, n_sites, paths, recycled = FALSE, first = 1L) {
  crlf <- function(...) charToRaw(paste0(paste0(c(...), "\r\n"), collapse = ""))
  # A WARC header without its length line; the length and the block follow.
  head <- function(type, uri, date) {
    paste0("WARC/1.1\r\nWARC-Type: ", type, "\r\nWARC-Target-URI: ", uri,
           "\r\nWARC-Date: ", date, "\r\n",
           sprintf("WARC-Record-ID: <urn:uuid:%08x-0000-4000-8000-000000000000>\r\n",
                   sample.int(.Machine$integer.max, length(uri), replace = TRUE)),
           "Content-Type: application/http; msgtype=", type, "\r\nContent-Length: ")
  }
  ends_line <- vapply(bodies, function(b) !length(b) || b[[length(b)]] == as.raw(10L), NA)
  end <- crlf("", "")
  per_file <- split(seq_len(n_sites), rep(seq_along(paths), length.out = n_sites))
  bytes <- 0
  for (k in seq_along(paths)) {
    sites <- per_file[[k]]
    number <- sites + (first - 1L)
    host <- sprintf("site%07d.example", number)
    uri <- paste0("https://", host, "/robots.txt")
    req <- paste0("GET /robots.txt HTTP/1.1\r\nHost: ", host, "\r\n\r\n")
    req_head <- paste0(head("request", uri, "2025-03-01T00:00:00Z"), nchar(req, "bytes"),
                       "\r\n\r\n", req, "\r\n\r\n")
    resp_head <- head("response", uri, "2025-03-01T00:00:01Z")
    which_body <- (number - 1L) %% length(bodies) + 1L
    tail <- if (recycled) rep("", length(sites)) else
      paste0(ifelse(ends_line[which_body], "", "\n"), "# site ", number, "\n")
    con <- gzfile(paths[k], "wb", compression = 1L)
    for (j in seq_along(sites)) {
      body <- c(bodies[[which_body[[j]]]], charToRaw(tail[[j]]))
      http <- c(crlf("HTTP/1.1 200 OK", "Content-Type: text/plain",
                     paste0("Content-Length: ", length(body)), ""), body)
      one <- c(charToRaw(req_head[[j]]), charToRaw(paste0(resp_head[[j]], length(http), "\r\n\r\n")),
               http, end)
      bytes <- bytes + length(one)
      writeBin(one, con)
    }
    close(con)
  }
  bytes
}

# The best of `times` runs of `a` and of `b`, the two taking turns so that
# both see the same machine.
bench_turns <- function(a, b, times = 5L) {
  ta <- tb <- numeric(times)
  for (i in seq_len(times)) {
    ta[i] <- system.time(a())[["elapsed"]]
    tb[i] <- system.time(b())[["elapsed"]]
  }
  c(min(ta), min(tb))
}
