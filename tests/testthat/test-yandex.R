yandex_columns <- c(
  "native_evaluation_status", "url_decision", "decision_source", "matched_line",
  "matched_rule_type", "matched_rule_value", "matched_rule_value_raw",
  "matcher_input_bytes", "matcher_body_truncated", "matcher_request_target_raw"
)

checked_batch <- function(bodies, body_index, crawlers, targets) {
  call_routine("checked_batch_", bodies, body_index, crawlers, targets)
}

test_that("checked_batch_ returns ten columns and the parse count", {
  expect_batch_shape(checked_batch, "Yandex", yandex_columns,
    c("character", "logical", "character", "integer", "character",
      "character", "list", "integer", "logical", "list"))
})

test_that("checked_batch_ stops in the documented order", {
  expect_batch_stops(checked_batch, "Yandex", "crawlers and targets must have one element per row")
})

test_that("checked_batch_ rows carry statuses, decisions and rules", {
  bodies <- list(
    charToRaw("User-agent: *\nDisallow: /\n"),
    charToRaw("User-agent: Yandex\nDisallow:\n"),
    c(charToRaw("User-agent: Yandex\nDisallow: /x"), as.raw(0xff), charToRaw("\n")),
    charToRaw("User-agent: Yandex\nAllow: /caf\u00e9\nDisallow: /\n")
  )
  rows <- data.frame(
    body = c(1L, 1L, 1L, 1L, 2L, 3L, 4L, 4L),
    crawler = c("YandexAdditionalBot", "OtherBot", "Yandex", "OtherBot", "Yandex", "yandex",
                "YANDEX", "Yandex"),
    stringsAsFactors = FALSE
  )
  targets <- list(charToRaw("/a"), raw(0), charToRaw("index.html"), charToRaw("index.html"),
                  charToRaw("/a"), c(charToRaw("/x"), as.raw(0xff), charToRaw("/y")),
                  charToRaw("/caf\u00e9/menu"), charToRaw("/b"))
  out <- checked_batch(bodies, rows$body, rows$crawler, targets)
  expect_identical(out$native_evaluation_status,
                   c("evaluated", "unsupported_crawler", "invalid_request_target",
                     "unsupported_crawler", "evaluated", "evaluated", "evaluated", "evaluated"))
  expect_identical(out$url_decision, c(TRUE, NA, NA, NA, TRUE, FALSE, TRUE, FALSE))
  expect_identical(out$decision_source,
                   c("default_allow", NA, NA, NA, "effective_empty_disallow", "rule_disallow",
                     "rule_allow", "rule_disallow"))
  expect_identical(out$matched_line, c(NA, NA, NA, NA, 2L, 2L, 2L, 3L))
  expect_identical(out$matched_rule_type,
                   c("none", "unknown", "unknown", "unknown", "disallow", "disallow", "allow",
                     "disallow"))
  # Not UTF-8: NA as text, exact bytes in the raw column.
  expect_identical(out$matched_rule_value, c(NA, NA, NA, NA, "", NA, "/caf\u00e9", "/"))
  expect_identical(Encoding(out$matched_rule_value[7]), "UTF-8")
  expect_identical(out$matched_rule_value_raw,
                   list(NULL, NULL, NULL, NULL, raw(0), c(charToRaw("/x"), as.raw(0xff)),
                        charToRaw("/caf\u00e9"), charToRaw("/")))
  # Rows that are not evaluated still describe their input.
  expect_identical(out$matcher_input_bytes, lengths(bodies)[rows$body])
  expect_identical(out$matcher_body_truncated, rep(FALSE, 8))
  expect_identical(out$matcher_request_target_raw, targets)
})

test_that("checked_batch_ gives NA for a pattern holding a NUL", {
  body <- c(charToRaw("User-agent: Yandex\nDisallow: /a"), as.raw(0), charToRaw("b\n"))
  out <- checked_batch(list(body), 1L, "Yandex", list(c(charToRaw("/a"), as.raw(0), charToRaw("bc"))))
  expect_identical(out$decision_source, "rule_disallow")
  expect_identical(out$matched_rule_value, NA_character_)
  expect_identical(out$matched_rule_value_raw, list(c(charToRaw("/a"), as.raw(0), charToRaw("b"))))
})

test_that("checked_batch_ translates crawler names to UTF-8 and reads NA as text", {
  body <- raw_of("User-agent: *\nDisallow: /\n")
  latin1 <- iconv("Yand\u00e9x", "UTF-8", "latin1")
  out <- checked_batch(body, c(1L, 1L, 1L), c(NA, latin1, "Yandex"), raw_of("/", "/", "/"))
  expect_identical(out$native_evaluation_status,
                   c("unsupported_crawler", "unsupported_crawler", "evaluated"))
})

test_that("yandex_verdicts() agrees with the batch routine, text or raw", {
  shop <- "User-agent: *\nDisallow: /cart/\n"
  news <- "User-agent: Yandex\nDisallow: /search\nAllow: /search/help\n"
  targets <- c("/cart/1", "/search/help/x", "/", "/search")
  out <- yandex_verdicts(c(shop, news, shop, news), targets)
  ref <- checked_batch(raw_of(shop, news), c(1L, 2L, 1L, 2L), rep("Yandex", 4),
                       lapply(targets, charToRaw))
  expect_identical(out$allowed, ref$url_decision)
  expect_identical(out$line, ref$matched_line)
  expect_identical(out$rule, ref$matched_rule_value)
  expect_identical(out$decided_by, ref$decision_source)
  expect_identical(out$rule_type, sub("^unknown$", "none", ref$matched_rule_type))
  expect_identical(out$status, ref$native_evaluation_status)

  raw_out <- yandex_verdicts(lapply(c(shop, news, shop, news), charToRaw),
                             lapply(targets, charToRaw))
  expect_identical(raw_out[names(raw_out) != "url"], out[names(out) != "url"])

  # Raw bodies and targets holding a NUL keep their bytes.
  nul_body <- c(charToRaw("User-agent: Yandex\nDisallow: /a"), as.raw(0), charToRaw("b\n"))
  nul_target <- c(charToRaw("/a"), as.raw(0), charToRaw("bc"))
  nul <- yandex_verdicts(list(nul_body, charToRaw(news)), list(nul_target), raw = TRUE)
  expect_identical(nul$rule_raw, list(c(charToRaw("/a"), as.raw(0), charToRaw("b")), NULL))
  expect_identical(nul$target_raw, list(nul_target, nul_target))
  expect_identical(nul$rule, c(NA_character_, NA_character_))
  expect_identical(nul$allowed, c(FALSE, TRUE))
})

test_that("the bundled sample reads as documented", {
  news <- robots_read(system.file("extdata", "yandex-news.txt", package = "ruleward"))
  out <- yandex_verdicts(news, c("/api/v1/feed.json", "/archive/2019/05", "/search/help"))
  expect_identical(out$decided_by, c("rule_disallow", "rule_allow", "rule_allow"))
  expect_identical(out$rule, c("/*.json$", "/archive/2019/", "/search/help"))
  out <- yandex_verdicts(news, "/search", "YandexAdditionalBot")
  expect_identical(out$decided_by, "effective_empty_disallow")
  expect_identical(out$rule, "")
})

test_that("matcher_input_bytes is NA for a body of 2^31 bytes", {
  skip_if_not(identical(Sys.getenv("RULEWARD_LARGE_TESTS"), "true"),
              "needs about 5 GB of memory; set RULEWARD_LARGE_TESTS=true")
  body <- rep(as.raw(0x23), 2^31)  # one comment line
  out <- checked_batch(list(body, charToRaw("#")), c(1L, 2L), c("Yandex", "Yandex"),
                       raw_of("/", "/"))
  expect_identical(out$matcher_input_bytes, c(NA, 1L))
  expect_identical(out$url_decision, c(TRUE, TRUE))
})
