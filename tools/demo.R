# The main job on the bundled samples: what each reading of robots.txt makes
# of them, side by side, with the reasons.   Rscript tools/demo.R LIB
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) .libPaths(c(normalizePath(args[[1]]), .libPaths()))
library(ruleward)
options(width = 150)

sample_path <- function(...) system.file("extdata", ..., package = "ruleward")
section <- function(title) cat("\n==== ", title, " ====\n\n", sep = "")

section("Reading the samples, byte for byte")
files <- sort(list.files(sample_path("differences"), full.names = TRUE))
samples <- robots_read(files)
names(samples) <- basename(files)
print(samples)

section("REP reading: directives and line report of messy.txt")
messy <- robots_read(sample_path("messy.txt"))
print(rep_directives(messy), row.names = FALSE)
cat("\n")
print(rep_validate(messy)[c("line", "type", "action", "value", "is_typo", "missing_colon")],
      row.names = FALSE)

section("Verdicts of each reading for shop.txt")
shop <- robots_read(sample_path("shop.txt"))
urls <- c("https://shop.example/", "https://shop.example/cart/checkout",
          "https://shop.example/search?q=socks", "https://shop.example/api/items.json")
print(rep_verdicts(shop, urls, c("examplebot", "otherbot")), row.names = FALSE)
cat("\n")
print(yandex_verdicts(shop, urls, c("Yandex", "YandexAdditionalBot")), row.names = FALSE)
cat("\n")
print(bing_verdicts(shop, urls, c("bingbot", "adidxbot")), row.names = FALSE)

section("The three readings side by side: where they disagree")
paths <- c("/", "/private/a", "/drafts/x", "/admin/", "/search", "/search/help",
           "/doc.pdf", "/shop/item?id=1", "/shop/item?id=12", "/caf%C3%A9/menu", "/a$b")
cmp <- robots_compare(samples, paths, pairing = "all")   # every sample about every path
print(cmp[!cmp$agree %in% TRUE,
          c("robots", "url", "rep_allowed", "rep_line", "yandex_allowed", "yandex_line",
            "bing_allowed", "bing_line")], row.names = FALSE)

section("Why: one URL under each reading")
print(robots_explain(robots_read(sample_path("three-readings.txt")), "/search/help"))

section("A survey of the sample directory")
survey <- robots_survey(sample_path("survey"))
print(summary(survey))
