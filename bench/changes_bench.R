# What publishing a draft changes, at the size of a large site:
#   2 files x 100,000 URLs x 6 crawlers x 3 readings (3.6 million verdicts)
# through robots_changes(), beside the two robots_verdicts() calls that ask
# the same questions of each file, in the same run. Goal: at most 2x.
#
#   Rscript bench/changes_bench.R [LIB]
args <- commandArgs(trailingOnly = TRUE)
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "corpus.R"))
bench_library(if (length(args) >= 1L) args[[1L]])
source_workload(script)

w <- bench_workload()
old <- w$body
# The draft: one crawler gets a group of its own (so it drops the `*`
# rules), and a few rules change for everyone.
new <- paste0(sub("\n", "\nDisallow: /search\nAllow: /a\n", old),
              "\n\nUser-agent: GPTBot\nDisallow: /private/\n")
agents <- c("*", "GPTBot", "Yandex", "YandexAdditionalBot", "bingbot", "adidxbot")

turns <- function(a, b, times = 3L) bench_turns(a, b, times)

load_before <- readLines("/proc/loadavg")
changes <- NULL
t <- turns(function() changes <<- robots_changes(old, new, w$urls, agents),
           function() {
             robots_verdicts(old, w$urls, agents)
             robots_verdicts(new, w$urls, agents)
           })
cat(sprintf("== robots_changes(): 2 files x %s URLs x %d crawlers x 3 readings\n",
            format(length(w$urls), big.mark = ","), length(agents)))
cat(sprintf("  %s questions asked of each file, %s verdicts changed, in %s\n",
            format(attr(changes, "asked"), big.mark = ","), format(nrow(changes), big.mark = ","),
            paste(nrow(summary(changes)), "groups")))
cat(sprintf("  robots_changes() %.3f s | two robots_verdicts() %.3f s | ratio %.2fx (goal <= 2x)\n",
            t[1], t[2], t[1] / t[2]))
cat(sprintf("  load average before: %s | after: %s\n", load_before, readLines("/proc/loadavg")))
