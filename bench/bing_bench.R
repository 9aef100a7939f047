# Rows per second through bing_verdicts(): 1,000 distinct bodies x 100 rows
# each (100,000 rows, the target varying per row).
#
#   Rscript bench/bing_bench.R [library path]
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
    "Disallow: /*?sessionid=\n",
    "\n",
    "User-agent: bingbot\n",
    "Disallow: /search\n",
    "Allow: /search/help\n",
    "Disallow: /*.json$\n",
    "Disallow: /catalog/*/filter=\n",
    "Allow: /catalog/", i %% 10, "/\n",
    "Crawl-delay: 2\n",
    "\n",
    "User-agent: adidxbot\n",
    "Disallow: /\n",
    "Allow: /ads/\n",
    "\n",
    "Sitemap: https://site", i, ".example/sitemap.xml\n"
  )
}

paths <- c("/", "/search?q=x", "/search/help", "/api/feed.json", "/catalog/3/filter=red",
           "/catalog/3/item", "/private/a", "/ads/banner", "index.html", "/tmp7/x?sessionid=1")

bench_batch("bing_verdicts()", bing_verdicts, make_body, paths, "bingbot")
