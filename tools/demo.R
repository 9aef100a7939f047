# The main job on the bundled samples: what each reading of robots.txt makes
# of them.   Rscript tools/demo.R LIB
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) .libPaths(c(normalizePath(args[[1]]), .libPaths()))
library(ruleward)
options(width = 120)

samples <- sort(list.files(system.file("extdata", package = "ruleward"), full.names = TRUE))
read_body <- function(path) readBin(path, "raw", file.size(path))
section <- function(title) cat("\n==== ", title, " ====\n\n", sep = "")

section("REP reading: directives of each sample")
for (path in samples) {
  cat("--", basename(path), "\n")
  body <- read_body(path)
  # rep_directives() takes text; a body with NUL bytes is listed by rep_validate().
  if (any(body == as.raw(0))) next
  print(rep_directives(rawToChar(body)), row.names = FALSE)
  cat("\n")
}

section("REP reading: line report of messy.txt")
local({
  op <- options(width = 200)
  on.exit(options(op))
  print(rep_validate(read_body(system.file("extdata", "messy.txt", package = "ruleward"))),
        row.names = FALSE)
})

section("REP reading: verdicts for shop.txt")
shop <- rawToChar(read_body(system.file("extdata", "shop.txt", package = "ruleward")))
urls <- c("https://shop.example/", "https://shop.example/cart/checkout",
          "https://shop.example/search?q=socks", "https://shop.example/search/help",
          "https://shop.example/api/items.json")
for (agent in c("examplebot", "otherbot")) {
  cat("user agent:", agent, "\n")
  print(rep_verdicts(shop, urls, agent), row.names = FALSE)
  cat("\n")
}
cat("request targets:\n")
print(data.frame(url = urls, target = request_target(urls)), row.names = FALSE)

parts <- c("Yandex-compatible reading: rows of (sample, crawler, target)" = "demo-yandex.R",
           "Bing-compatible reading: rows of (body, product, target), and the contract" = "demo-bing.R")
for (title in names(parts)) {
  section(title)
  source(file.path("tools", parts[[title]]), local = new.env())
}
