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

test_that("yandex_evaluate() recycles rows and parses each distinct body once", {
  shop <- "User-agent: *\nDisallow: /cart/\n"
  news <- "User-agent: Yandex\nDisallow: /search\nAllow: /search/help\n"
  out <- yandex_evaluate(c(shop, news, shop, news), "Yandex",
                         c("/cart/1", "/search/help/x", "/", "/search"))
  expect_s3_class(out, "data.frame")
  expect_named(out, yandex_columns)
  expect_identical(nrow(out), 4L)
  expect_identical(attr(out, "n_parse_calls"), 2L)
  expect_identical(out$url_decision, c(FALSE, TRUE, TRUE, FALSE))
  expect_identical(out$matched_line, c(2L, 3L, NA, 2L))

  # Text and raw forms of the same rows give the same table.
  raw_out <- yandex_evaluate(lapply(c(shop, news, shop, news), charToRaw), "Yandex",
                             lapply(c("/cart/1", "/search/help/x", "/", "/search"), charToRaw))
  expect_identical(raw_out, out)

  # Raw bodies, one holding a NUL, are told apart and each parsed once.
  nul_body <- c(charToRaw("User-agent: Yandex\nDisallow: /a"), as.raw(0))
  raw_rows <- yandex_evaluate(list(nul_body, charToRaw(news), nul_body, charToRaw(news)), "Yandex",
                              "/a")
  expect_identical(attr(raw_rows, "n_parse_calls"), 2L)
  expect_identical(raw_rows$matcher_input_bytes, rep(c(length(nul_body), nchar(news, "bytes")), 2))

  # A URL that request_target() cannot read becomes an invalid target.
  res <- yandex_evaluate(shop, c("Yandex", "OtherBot"), request_target("example.com/cart/"))
  expect_identical(res$native_evaluation_status, c("invalid_request_target", "unsupported_crawler"))
  expect_identical(res$matcher_request_target_raw, list(raw(0), raw(0)))

  empty <- yandex_evaluate(character(), "Yandex", "/")
  expect_identical(nrow(empty), 0L)
  expect_named(empty, yandex_columns)
  expect_error(yandex_evaluate(c(shop, news, shop), c("Yandex", "Yandex"), "/"),
               "`crawler` must have length 1 or 3")
  expect_error(yandex_evaluate(shop, 1L, "/"), "`crawler` must be a character vector")
})

test_that("the bundled sample reads as documented", {
  path <- system.file("extdata", "yandex-news.txt", package = "ruleward")
  news <- paste(readLines(path), collapse = "\n")
  out <- yandex_evaluate(news, c("Yandex", "Yandex", "Yandex", "YandexAdditionalBot"),
                         c("/api/v1/feed.json", "/archive/2019/05", "/search/help", "/search"))
  expect_identical(out$decision_source,
                   c("rule_disallow", "rule_allow", "rule_allow", "effective_empty_disallow"))
  expect_identical(out$matched_rule_value, c("/*.json$", "/archive/2019/", "/search/help", ""))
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
