# REP verdict throughput through the R functions: one body of about 300
# rules, 10,000 URLs.   Rscript bench/rep_bench.R [LIB]
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) .libPaths(c(normalizePath(args[[1]]), .libPaths()))
library(ruleward)

set.seed(1)
sections <- c("shop", "blog", "media", "account", "search", "api", "static", "news")
rules <- character()
for (agent in c("*", "examplebot", "otherbot")) {
  rules <- c(rules, paste("User-agent:", agent))
  for (i in 1:100) {
    s <- sample(sections, 1)
    rules <- c(rules, switch(sample(4, 1),
      sprintf("Disallow: /%s/%d/", s, i),
      sprintf("Allow: /%s/%d/public", s, i),
      sprintf("Disallow: /*/%s-%d.json$", s, i),
      sprintf("Disallow: /%s/*?session=%d", s, i)))
  }
}
body <- paste(rules, collapse = "\n")
urls <- sprintf("https://site.example/%s/%d/%s?session=%d",
                sample(sections, 1e4, TRUE), sample(200, 1e4, TRUE),
                sample(c("public/a.html", "x.json", "private", ""), 1e4, TRUE),
                sample(100, 1e4, TRUE))

time_of <- function(fn) {
  best <- Inf
  for (i in 1:3) best <- min(best, system.time(fn())[["elapsed"]])
  best
}
n_rules <- sum(grepl("^(Allow|Disallow)", rules))
t_allowed <- time_of(function() rep_allowed(body, urls, "examplebot"))
t_line <- time_of(function() rep_matching_line(body, urls, "examplebot"))
cat(sprintf("REP verdicts, %d rules, %d URLs: rep_allowed %.3f s (%.0f URLs/s), rep_matching_line %.3f s (%.0f URLs/s)\n",
            n_rules, length(urls), t_allowed, length(urls) / t_allowed, t_line, length(urls) / t_line))
