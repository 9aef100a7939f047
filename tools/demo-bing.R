# Bing-compatible reading of the bundled samples (run after library(ruleward)).
read_sample <- function(name) {
  paste(readLines(system.file("extdata", name, package = "ruleward")), collapse = "\n")
}
portal <- read_sample("bing-portal.txt")
shop <- read_sample("shop.txt")
urls <- c("https://portal.example/drafts/public/a.html", "https://portal.example/reports/2024.pdf",
          "https://portal.example/search?q=storm", "https://portal.example/ads/landing/spring")
product <- c("bingbot", "bingbot", "bingbot", "adidxbot", "bingbot", "adidxbot", "Bingbot/2.0")
target <- c(request_target(urls), "/cart/", "/cart/", "/cart/")
res <- bing_evaluate(c(rep(portal, 4), rep(shop, 3)), product, target)
print(data.frame(product, target,
                 res[c("native_evaluation_status", "url_decision", "matched_line",
                       "matched_rule_value")]))
cat("bodies parsed:", attr(res, "n_parse_calls"), "\n")
print(data.frame(value = bing_contract()))
