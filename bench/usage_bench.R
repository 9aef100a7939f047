# Usage preferences beside the crawl verdicts, in the same run: the common
# workload (../shared/bench/workload.R) with usage lines added to its "*"
# group (both vocabularies, root lines and lines with paths, wildcards
# among them), 100,000 URLs through rep_usage() and through rep_verdicts().
# The goal is rep_usage() within 1.5 times rep_verdicts().
#
#   Rscript bench/usage_bench.R [LIB]
args <- commandArgs(trailingOnly = TRUE)
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "corpus.R"))
bench_library(if (length(args) >= 1L) args[[1L]])
source_workload(script)

w <- bench_workload()
usage_lines <- c("Content-Usage: train-ai=n, search=y",
                 "Content-Usage: /api/ train-ai=y",
                 "Content-Usage: /cat/*/img train-ai=n, genai=n",
                 "Content-Usage: /search search=n",
                 "Content-Signal: search=yes, ai-input=no, ai-train=no",
                 "Content-Signal: /user/ ai-train=yes")
body <- paste(c(w$body, usage_lines), collapse = "\n")

u <- rep_usage(body, w$urls)
v <- rep_verdicts(body, w$urls)
cat(sprintf("== %d URLs, one body of %d bytes (%d usage lines)\n", length(w$urls), nchar(body),
            length(usage_lines)))
cat(sprintf("  rows: rep_usage() %d, rep_verdicts() %d; preferences stated in %d rows\n",
            nrow(u), nrow(v), sum(!is.na(u$preference))))
# Both answer the same URLs with the same verdicts: a URL's first row is its
# Content-Usage train-ai row.
first <- u$vocabulary == "content-usage" & u$label == "train-ai"
stopifnot(identical(u$url[first], v$url), identical(u$allowed[first], v$allowed))
# Side by side in one run, turn about, so that both meet the same machine
# and the same heap: the median of 9 turns decides, the best is shown too.
# rep_usage() has five or more rows per URL where rep_verdicts() has one;
# most of its columns are read through the rows (see usage_table()), so
# what a caller does with the table afterwards is timed too: the usual
# filter to one label, and every column written out in full.
turns <- 9L
ta <- tb <- numeric(turns)
for (i in seq_len(turns)) {
  ta[i] <- system.time(rep_usage(body, w$urls))[["elapsed"]]
  tb[i] <- system.time(rep_verdicts(body, w$urls))[["elapsed"]]
}
cat(sprintf("  median of %d: rep_usage() %.3f s | rep_verdicts() %.3f s | ratio %.2fx (goal <= 1.50x)\n",
            turns, median(ta), median(tb), median(ta) / median(tb)))
cat(sprintf("  best of %d:   rep_usage() %.3f s | rep_verdicts() %.3f s | ratio %.2fx\n",
            turns, min(ta), min(tb), min(ta) / min(tb)))
tf <- tw <- numeric(turns)
for (i in seq_len(turns)) {
  x <- rep_usage(body, w$urls)
  tf[i] <- system.time(x[x$vocabulary == "content-usage" & x$label == "train-ai", ])[["elapsed"]]
  x <- rep_usage(body, w$urls)
  tw[i] <- system.time(lapply(x, function(column) column[seq_along(column)]))[["elapsed"]]
}
cat(sprintf(paste0("  afterwards (median): one label's rows taken %.3f s; every column written ",
                   "out %.3f s\n"), median(tf), median(tw)))
cat(sprintf("  load average at the end: %s\n",
            paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")))
