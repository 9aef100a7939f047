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
t <- bench_turns(function() rep_usage(body, w$urls), function() rep_verdicts(body, w$urls))
cat(sprintf("  rep_usage() %.3f s | rep_verdicts() %.3f s | ratio %.2fx (goal <= 1.50x)\n",
            t[1], t[2], t[1] / t[2]))
cat(sprintf("  load average at the end: %s\n",
            paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")))
