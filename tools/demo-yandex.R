# Yandex reading of the bundled samples: run after library(ruleward).
# Bodies are read as raw bytes, so a byte-order mark or CR LF stays as written.
sample_body <- function(name) {
  path <- system.file("extdata", name, package = "ruleward")
  readBin(path, "raw", file.size(path))
}
rows <- expand.grid(sample = c("shop.txt", "messy.txt", "yandex-news.txt"),
                    crawler = c("Yandex", "YandexAdditionalBot"),
                    url = c("https://shop.example/search?q=socks",
                            "https://news.example/api/feed.json"),
                    stringsAsFactors = FALSE)
rows$target <- request_target(rows$url)
res <- yandex_evaluate(lapply(rows$sample, sample_body), rows$crawler, rows$target)
print(data.frame(rows[c("sample", "crawler", "target")], allowed = res$url_decision,
                 source = res$decision_source, line = res$matched_line,
                 rule = res$matched_rule_value), right = FALSE)
cat("bodies parsed:", attr(res, "n_parse_calls"), "for", nrow(res), "rows\n")
