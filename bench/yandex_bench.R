# Rows per second through yandex_evaluate(): 1,000 distinct bodies x 100 rows
# each (100,000 rows, crawler and target varying per row).
#
#   Rscript bench/yandex_bench.R [library path]
#
# The optional argument is the library that holds an installed ruleward
# (for example the path printed by tools/dev-install.sh).
args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1L) {
  library(ruleward, lib.loc = args[[1L]])
} else {
  library(ruleward)
}

set.seed(1)
n_bodies <- 1000L
rows_per_body <- 100L

make_body <- function(i) {
  paste0(
    "# site ", i, "\n",
    "User-agent: *\n",
    "Disallow: /private/\n",
    "Disallow: /tmp", i, "/\n",
    "\n",
    "User-agent: Yandex\n",
    "Disallow: /search\n",
    "Allow: /search/help\n",
    "Disallow: /*.json$\n",
    "Disallow: /catalog/*/filter=\n",
    "Allow: /catalog/", i %% 10, "/\n",
    "Clean-param: utm_source&utm_medium /\n",
    "Crawl-delay: 2\n",
    "\n",
    "User-agent: YandexAdditionalBot\n",
    "Disallow: /ads/\n",
    "Disallow:\n",
    "\n",
    "Sitemap: https://site", i, ".example/sitemap.xml\n"
  )
}

bodies <- vapply(seq_len(n_bodies), make_body, "")
paths <- c("/", "/search?q=x", "/search/help", "/api/feed.json", "/catalog/3/filter=red",
           "/catalog/3/item", "/private/a", "/ads/banner", "index.html", "/tmp7/x")
crawlers <- c("Yandex", "YandexAdditionalBot", "yandex", "OtherBot")

n <- n_bodies * rows_per_body
robots <- rep(bodies, each = rows_per_body)
crawler <- sample(crawlers, n, replace = TRUE, prob = c(0.5, 0.3, 0.15, 0.05))
target <- sample(paths, n, replace = TRUE)

invisible(yandex_evaluate(robots[1:1000], crawler[1:1000], target[1:1000]))  # warm-up
times <- vapply(1:5, function(i) {
  system.time(res <- yandex_evaluate(robots, crawler, target))[["elapsed"]]
}, 0)
res <- yandex_evaluate(robots, crawler, target)
stopifnot(nrow(res) == n, attr(res, "n_parse_calls") == n_bodies)

# The same rows with bodies and targets already as raw vectors, so that the
# share of the R-side preparation (unique(), charToRaw()) shows.
raw_robots <- lapply(bodies, charToRaw)[rep(seq_len(n_bodies), each = rows_per_body)]
raw_target <- lapply(target, charToRaw)
raw_times <- vapply(1:5, function(i) {
  system.time(yandex_evaluate(raw_robots, crawler, raw_target))[["elapsed"]]
}, 0)

cat(sprintf("yandex_evaluate(): %d bodies x %d rows = %d rows\n", n_bodies, rows_per_body, n))
cat(sprintf("  character input: best %.3f s, median %.3f s -> %.0f rows/s (best)\n",
            min(times), stats::median(times), n / min(times)))
cat(sprintf("  raw input:       best %.3f s, median %.3f s -> %.0f rows/s (best)\n",
            min(raw_times), stats::median(raw_times), n / min(raw_times)))
print(table(res$native_evaluation_status, res$decision_source, useNA = "ifany"))
