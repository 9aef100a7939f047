# Large and hostile inputs: time and peak memory of every path.
#   * a body of GB gigabytes (default 1) through the REP listing, validation
#     and verdict paths (compiled and per-URL), and the Yandex and Bing
#     readings (the Bing reading refuses such a body by its size limit; the
#     Yandex reading has none and reads it whole). The body is the shared
#     corpus's files one after the other, repeated to size (ordinary lines of
#     every length), or, without the corpus or with CORPUS_DIR "none", a
#     block of short lines, nearly every one a record (the densest body the
#     readings' records meet);
#   * 10^6 URLs in one call, in each reading;
#   * 10^5 distinct bodies in one call, in each reading, and as a survey;
#   * the hostile wildcard ("/" + 30 x "*a" + "b" against 3,000 bytes) in
#     every path that matches.
#   Rscript bench/large_inputs_bench.R [LIB] [GB] [CORPUS_DIR]   (from the repository's top)
#
# Each step runs in a fresh R process, so that one step's memory is not
# another's. Peak memory is the process's resident high-water mark (VmHWM,
# Linux) less its resident size just before the step, the body already in
# memory; "x body" divides it by the body's size. Needs about 8 GB of free
# memory per gigabyte of body.
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1L && nzchar(args[[1L]])) normalizePath(args[[1L]]) else ""
gigabytes <- if (length(args) >= 2L) args[[2L]] else "1"
bench_script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(bench_script), "corpus.R"))
corpus <- if (length(args) >= 3L && identical(args[[3L]], "none")) "" else
  bench_corpus(if (length(args) >= 3L) args[[3L]])
section <- Sys.getenv("RULEWARD_BENCH_SECTION")
if (!nzchar(section)) {
  # The parent: one child process per step.
  script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  sections <- c("body:rep_compile", "body:rep_verdicts", "body:rep_allowed", "body:allowed_text",
                "body:rep_directives", "body:rep_validate", "body:yandex", "body:bing",
                "urls", "bodies", "hostile")
  body_source <- if (nzchar(corpus)) corpus else "none"
  for (s in sections) {
    status <- system2(file.path(R.home("bin"), "Rscript"), c(script, shQuote(lib), gigabytes,
                                                             shQuote(body_source)),
                      env = paste0("RULEWARD_BENCH_SECTION=", s))
    if (status != 0L) cat(sprintf("  step %s failed (exit %d)\n", s, status))
  }
  quit(save = "no")
}
if (nzchar(lib)) .libPaths(c(lib, .libPaths()))
gigabytes <- as.numeric(gigabytes)
library(ruleward)

routine <- function(name) {
  symbol <- getFromNamespace(paste0("_ruleward_ruleward_", name), "ruleward")
  function(...) .Call(symbol, ...)
}

status_kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  if (!length(line)) return(NA_real_)
  as.numeric(gsub("[^0-9]", "", line)) * 1024
}
can_reset <- file.exists("/proc/self/clear_refs")

# Runs `expr`, prints its time and the memory it added at its peak, and,
# given the body's size, the peak as a multiple of it, against `goal` when
# the step has one.
step <- function(label, expr, body_bytes = NA_real_, goal = NA_real_) {
  invisible(gc())
  if (can_reset) writeLines("5", "/proc/self/clear_refs")
  before <- status_kb("VmRSS")
  elapsed <- system.time(value <- force(expr))[["elapsed"]]
  peak <- status_kb("VmHWM") - before
  ratio <- if (is.na(body_bytes)) "" else
    sprintf(" (%.2f x body%s)", peak / body_bytes,
            if (is.na(goal)) "" else sprintf("; goal <= %.2f", goal))
  cat(sprintf("  %-52s %8.2f s  peak +%8.1f MB%s\n", label, elapsed, peak / 2^20, ratio))
  invisible(value)
}

# ---- one huge body ----------------------------------------------------------
# Ordinary lines: the corpus's files end to end (each ends with a line
# break), else a block of short lines of every kind (groups, wildcards,
# anchors, comments, sitemaps, unknown and misspelt keys, CR LF). The URLs'
# verdicts for the crawler only the block names are checked against the
# same questions asked of the block alone.
block <- paste0(
  "User-agent: rulewardbench\r\nUser-agent: otherbot\n",
  "Disallow: /private/\nAllow: /private/public/*.html$\n",
  "Disallow: /*?session=\nDisallow: /search/*/page   # paging\n",
  "Crawl-delay: 5\nSitemap: https://example.com/sitemap.xml\n",
  "Disalow: /typo/\nHost: example.com\n# a comment line\n\n",
  "User-agent: *\nDisallow: /tmp/\nAllow: /\n\n")
huge_body <- function() {
  source <- charToRaw(block)
  if (nzchar(corpus)) {
    files <- sort(list.files(corpus, pattern = "\\.txt$", full.names = TRUE), method = "radix")
    source <- unlist(lapply(files, function(f) {
      bytes <- readBin(f, "raw", file.size(f))
      if (length(bytes) && bytes[length(bytes)] != as.raw(10L)) bytes <- c(bytes, as.raw(10L))
      bytes
    }))
  }
  size <- round(gigabytes * 2^30)
  body <- rep(source, length.out = size)
  # The block closes the body, so the verdicts below are the block's.
  tail <- charToRaw(paste0("\n", block))
  body[(size - length(tail) + 1):size] <- tail
  body
}
urls <- c("/", "/private/x", "/private/public/a.html", "/search/1/page", "/tmp/a", "/a?session=1")

if (startsWith(section, "body:")) {
  body <- huge_body()
  size <- length(body)
  if (section == "body:rep_compile") {
    cat(sprintf("One body of %.2f GB (%s lines; %s):\n", size / 2^30,
                format(sum(body == as.raw(10L)), big.mark = ","),
                if (nzchar(corpus)) "the corpus repeated" else "short lines"))
  }
  what <- sub("^body:", "", section)
  switch(what,
    rep_compile = invisible(step("rep_compile()", rep_compile(body), size)),
    rep_verdicts = {
      policy <- rep_compile(body)
      v <- step("rep_verdicts() on the compiled policy, 6 URLs x 2 names",
                rep_verdicts(policy, urls, c("rulewardbench", "thirdbot")))
      # Only the block names this crawler.
      mine <- v$agent == "rulewardbench"
      stopifnot(identical(v$allowed[mine], rep_verdicts(block, urls, "rulewardbench")$allowed))
    },
    rep_allowed = invisible(step("rep_allowed() from the bytes (compile + query), 6 URLs",
                                 rep_allowed(body, urls, "rulewardbench"), size)),
    allowed_text = {
      if (any(body == as.raw(0L))) body <- body[body != as.raw(0L)]
      text <- rawToChar(body)
      rm(body)
      invisible(step("allowed_text_ (per-URL parse), 1 URL",
                     routine("allowed_text_")(text, "/tmp/a", "thirdbot"), size))
    },
    rep_directives = {
      d <- step("rep_directives()", rep_directives(body), size)
      cat(sprintf("    (%s directives listed)\n", format(nrow(d), big.mark = ",")))
    },
    rep_validate = {
      v <- step("rep_validate()", rep_validate(body), size)
      cat(sprintf("    (%s lines validated)\n", format(nrow(v), big.mark = ",")))
    },
    yandex = {
      y <- step("yandex_verdicts(), 6 URLs", yandex_verdicts(body, urls), size, goal = 2)
      cat(sprintf("    (status: %s)\n", paste(unique(y$status), collapse = ", ")))
    },
    bing = {
      b <- step("bing_verdicts(), 6 URLs", bing_verdicts(body, urls), size)
      cat(sprintf("    (status: %s)\n", paste(unique(b$status), collapse = ", ")))
    })
}

# ---- many URLs --------------------------------------------------------------
if (section == "urls") {
  source("../shared/bench/workload.R")
  w <- bench_workload(1e6L)
  cat(sprintf("One body, %s URLs in one call:\n", format(length(w$urls), big.mark = ",")))
  invisible(step("rep_allowed()", rep_allowed(w$body, w$urls, "examplebot")))
  invisible(step("rep_verdicts()", rep_verdicts(w$body, w$urls, "examplebot")))
  invisible(step("yandex_verdicts() (request targets)", yandex_verdicts(w$body, w$paths)))
  invisible(step("bing_verdicts() (request targets)", bing_verdicts(w$body, w$paths)))
  invisible(step("robots_compare()", robots_compare(w$body, w$paths)))
}

# ---- many bodies ------------------------------------------------------------
if (section == "bodies") {
  n_bodies <- 1e5L
  # Body i disallows its own directory when i is odd, another one otherwise.
  bodies <- lapply(seq_len(n_bodies), function(i) {
    charToRaw(sprintf("User-agent: *\nDisallow: /%s%d/\nAllow: /p%d/open$\n",
                      if (i %% 2L) "p" else "q", i, i))
  })
  targets <- sprintf("/p%d/shut", seq_len(n_bodies))
  cat(sprintf("%s distinct bodies in one call, one URL each:\n", format(n_bodies, big.mark = ",")))
  r <- step("rep_verdicts()", rep_verdicts(bodies, targets, "examplebot"))
  stopifnot(identical(r$allowed, seq_len(n_bodies) %% 2L == 0L))
  invisible(step("yandex_verdicts()", yandex_verdicts(bodies, targets)))
  invisible(step("bing_verdicts()", bing_verdicts(bodies, targets)))
  sites <- data.frame(site = sprintf("site%06d.example", seq_len(n_bodies)))
  sites$body <- bodies
  invisible(step("robots_survey(), 3 names x 2 paths x 3 readings",
                 robots_survey(sites, agents = c("otherbot", "Yandex", "bingbot"),
                               paths = c("/", "/p1/"))))
}

# ---- the hostile wildcard ---------------------------------------------------
if (section == "hostile") {
  hostile <- paste0("User-agent: *\nDisallow: /", strrep("*a", 30L), "b\n")
  path <- paste0("/", strrep("a", 2999L))
  k <- 200L
  per_eval <- function(label, fn) {
    elapsed <- system.time(for (i in seq_len(k)) fn())[["elapsed"]]
    cat(sprintf("  %-52s %8.3f ms per evaluation\n", label, 1000 * elapsed / k))
  }
  cat(sprintf("Hostile wildcard (\"/\" + 30 x \"*a\" + \"b\" against %d bytes), per call of one URL:\n",
              nchar(path)))
  compiled <- rep_compile(hostile)
  per_eval("rep_allowed() on a compiled policy", function() rep_allowed(compiled, path, "examplebot"))
  per_eval("rep_allowed() from text", function() rep_allowed(hostile, path, "examplebot"))
  per_eval("allowed_text_", function() routine("allowed_text_")(hostile, path, "examplebot"))
  per_eval("rep_explain()", function() rep_explain(hostile, path, "examplebot"))
  per_eval("yandex_verdicts()", function() yandex_verdicts(hostile, path))
  per_eval("bing_verdicts()", function() bing_verdicts(hostile, path))
  per_eval("robots_compare() (three readings)", function() robots_compare(hostile, path))
}
