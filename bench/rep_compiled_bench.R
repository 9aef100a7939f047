# REP verdicts through a compiled policy against the per-URL routine, from R,
# all figures from one run:
#   * the common workload (one 300-rule body, 100,000 URLs): compile + query
#     against allowed_text_, which parses the body again for every URL;
#   * the 20 largest files of the shared corpus, URLs made from their own rules;
#   * the bytes a compiled policy holds for the largest corpus file;
#   * the hostile wildcard ("/" + 30 x "*a" + "b" against a 3,000-byte path),
#     per evaluation in both paths.
#   Rscript bench/rep_compiled_bench.R [LIB]   (run from the repository's top)
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) .libPaths(c(normalizePath(args[[1]]), .libPaths()))
library(ruleward)
bench_script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(bench_script), "corpus.R"))

# The routines, called as the package's own functions call them.
routine <- function(name) {
  symbol <- getFromNamespace(paste0("_ruleward_ruleward_", name), "ruleward")
  function(...) .Call(symbol, ...)
}
compile <- routine("rep_policy_compile_")
query <- routine("rep_policy_query_")
allowed_text <- routine("allowed_text_")
stats <- routine("rep_policy_stats_")
directives <- routine("rep_directives_raw_")

best_of <- function(k, fn) {
  min(vapply(seq_len(k), function(i) system.time(fn())[["elapsed"]], 0))
}
rate <- function(n, seconds) format(round(n / seconds), big.mark = ",")

# --- The common workload -----------------------------------------------------
source("../shared/bench/workload.R")
w <- bench_workload()
n <- length(w$urls)
compiled_path <- function() query(compile(charToRaw(w$body)), w$urls, "examplebot")
t_compiled <- best_of(10, compiled_path)
t_literal <- best_of(2, function() allowed_text(w$body, w$urls, "examplebot"))
stopifnot(identical(compiled_path()$allowed, allowed_text(w$body, w$urls, "examplebot")))
cat(sprintf("Workload (%d bytes, 300 rules, %s URLs), through R:\n", nchar(w$body, "bytes"),
            format(n, big.mark = ",")))
cat(sprintf("  compiled (compile + query):  %.3f s  %s URLs/s\n", t_compiled, rate(n, t_compiled)))
cat(sprintf("  per-URL (allowed_text_):     %.3f s  %s URLs/s\n", t_literal, rate(n, t_literal)))
cat(sprintf("  ratio: %.1fx (target >= 30x)\n", t_literal / t_compiled))
t_function <- best_of(3, function() rep_allowed(w$body, w$urls, "examplebot"))
cat(sprintf("  rep_allowed() as users call it: %.3f s  %s URLs/s (%.1fx the per-URL routine)\n",
            t_function, rate(n, t_function), t_literal / t_function))

# --- The 20 largest corpus files ---------------------------------------------
corpus <- bench_corpus()
if (nzchar(corpus)) {
  paths <- list.files(corpus, pattern = "\\.txt$", full.names = TRUE)
  paths <- paths[order(file.size(paths), decreasing = TRUE)]
  # The per-URL routine takes text, which cannot hold a NUL byte: the 20
  # largest files that can be strings.
  has_nul <- function(p) any(readBin(p, "raw", file.size(p)) == as.raw(0))
  skipped <- 0L
  while (any(nul <- vapply(utils::head(paths, 20L), has_nul, logical(1)))) {
    skipped <- skipped + sum(nul)
    paths <- paths[-which(nul)]
  }
  paths <- utils::head(paths, 20L)
  set.seed(1)
  urls_from_rules <- function(body, k) {
    listed <- directives(body)
    patterns <- listed$value[listed$type %in% c("allow", "disallow")]
    if (!length(patterns)) patterns <- c("/", "/index.html")  # an HTML page, say
    bare <- gsub("[*$]", "", sample(patterns, k, replace = TRUE))
    paste0("https://site.example", ifelse(startsWith(bare, "/"), "", "/"), bare,
           sample(c("", "x", "/", ".html", "?a=1"), k, replace = TRUE))
  }
  k_literal <- 100L
  k_compiled <- 20000L
  t_lit <- t_comp <- 0
  bytes <- 0
  mismatches <- 0L
  for (path in paths) {
    body <- readBin(path, "raw", file.size(path))
    bytes <- bytes + length(body)
    text <- rawToChar(body)
    Encoding(text) <- "UTF-8"
    urls <- urls_from_rules(body, k_compiled)
    few <- urls[seq_len(k_literal)]
    t_lit <- t_lit + system.time(lit <- allowed_text(text, few, "examplebot"))[["elapsed"]]
    t_comp <- t_comp + best_of(3, function() query(compile(body), urls, "examplebot"))
    mismatches <- mismatches + sum(query(compile(body), few, "examplebot")$allowed != lit)
  }
  lit_rate <- 20 * k_literal / t_lit
  comp_rate <- 20 * k_compiled / t_comp
  cat(sprintf(paste0("20 largest corpus files without NUL bytes (%.1f MB; %d larger ones with ",
                     "NUL skipped), URLs from their own rules, compile included:\n"),
              bytes / 1e6, skipped))
  cat(sprintf("  compiled: %s URLs/s (%d URLs per file)\n", rate(comp_rate, 1), k_compiled))
  cat(sprintf("  per-URL:  %s URLs/s (%d URLs per file)\n", rate(lit_rate, 1), k_literal))
  cat(sprintf("  ratio: %.0fx; answers differing: %d\n", comp_rate / lit_rate, mismatches))

  # --- Memory of the largest file's compiled policy --------------------------
  largest <- file.path(corpus, "1636.txt")
  if (file.exists(largest)) {
    body <- readBin(largest, "raw", file.size(largest))
    t_compile <- best_of(3, function() compile(body))
    s <- stats(compile(body))
    cat(sprintf(paste0("1636.txt: %s bytes, %s rules; compiled policy holds %s bytes = %.2fx ",
                       "the body (target <= 3x); compiles in %.3f s\n"),
                format(s$body_bytes, big.mark = ","), format(s$rules, big.mark = ","),
                format(s$memory_bytes, big.mark = ","), s$memory_bytes / s$body_bytes, t_compile))
  }
} else {
  cat("Corpus not found (set RULEWARD_CORPUS), skipped\n")
}

# --- The hostile wildcard ------------------------------------------------------
hostile <- paste0("User-agent: *\nDisallow: /", strrep("*a", 30), "b\n")
reps <- 200L
for (tail in c("", "b")) {
  url <- paste0("https://site.example/", strrep("a", 2999), tail)
  urls <- rep(url, reps)
  policy <- compile(charToRaw(hostile))
  t_c <- best_of(3, function() query(policy, urls, "examplebot"))
  t_l <- best_of(3, function() allowed_text(hostile, urls, "examplebot"))
  verdict <- query(policy, url, "examplebot")$allowed
  stopifnot(identical(verdict, allowed_text(hostile, url, "examplebot")))
  cat(sprintf(paste0("Hostile wildcard, 3,000-byte path%s (allowed = %s): compiled %.3f ms, ",
                     "per-URL %.3f ms per evaluation (target < 1 ms)\n"),
              if (nzchar(tail)) " ending in b" else "", verdict, 1000 * t_c / reps,
              1000 * t_l / reps))
}
