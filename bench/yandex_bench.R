# Rows per second through yandex_verdicts(): 1,000 distinct bodies x 100 rows
# each (100,000 rows, the target varying per row).
#
#   Rscript bench/yandex_bench.R [library path]
#
# The optional argument is the library that holds an installed ruleward
# (for example the path printed by tools/dev-install.sh).
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
source(file.path(dirname(script), "batch_bench.R"))
load_ruleward()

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

paths <- c("/", "/search?q=x", "/search/help", "/api/feed.json", "/catalog/3/filter=red",
           "/catalog/3/item", "/private/a", "/ads/banner", "index.html", "/tmp7/x")

bench_batch("yandex_verdicts()", yandex_verdicts, make_body, paths, "Yandex")
