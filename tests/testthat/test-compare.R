test_that("the readings side by side, with the text of each deciding line", {
  body <- "User-agent: *\r\nDisallow: /private\r\nAllow: /private/press\r\n\r\nUser-agent: bingbot\r\nDisallow: /drafts/\r\n"
  expect_warning(
    cmp <- robots_compare(body, c("https://h.example/private/x", "/drafts/a", "/private/press/1",
                                  "nothing")),
    "read as host and path")
  expect_identical(cmp$target, c("/private/x", "/drafts/a", "/private/press/1", "/"))
  expect_identical(cmp$rep_allowed, c(FALSE, TRUE, TRUE, TRUE))
  expect_identical(cmp$yandex_allowed, c(FALSE, TRUE, TRUE, TRUE))
  expect_identical(cmp$bing_allowed, c(TRUE, FALSE, TRUE, TRUE))
  expect_identical(cmp$rep_line, c(2L, NA, 3L, NA))
  expect_identical(cmp$bing_line, c(NA, 6L, NA, NA))
  # The CR of CR LF is no part of a line's text in any reading.
  expect_identical(cmp$rep_text, c("Disallow: /private", NA, "Allow: /private/press", NA))
  expect_identical(cmp$bing_text, c(NA, "Disallow: /drafts/", NA, NA))
  expect_identical(cmp$yandex_status, rep("evaluated", 4))
  expect_identical(cmp$agree, c(FALSE, FALSE, TRUE, TRUE))
  expect_identical(cmp$rep_agent, rep("*", 4))
})

test_that("line texts follow each reading's line breaks, cut by its engine", {
  body <- c(charToRaw("\xef\xbb\xbfa\rb\r\nc\nd\xff"), as.raw(0), charToRaw("e\n"))
  lines <- function(b, reading) ruleward:::reading_lines(b, reading)
  expect_identical(lines(body, "rep"), c("a", "b", "c", "d<ff>e", ""))
  expect_identical(lines(body, "yandex"), c("\ufeffa\rb", "c", "d<ff>e"))
  expect_identical(lines(body, "bing"), lines(body, "yandex"))
  expect_identical(lines(raw(0), "rep"), "")
  expect_error(call_routine("body_lines_", raw(0), "other"), "`reading` must be")
  # Every line the REP parser numbers, and no more.
  for (text in c("a\n\nb", "a\r\n\r\nb\r", "\xef\xbbx\ry\n", "\r\n\n\r")) {
    b <- charToRaw(text)
    stats <- call_routine("rep_policy_stats_", call_routine("rep_policy_compile_", b))
    expect_length(lines(b, "rep"), stats$lines)
  }
})

test_that("several bodies and fetch outcomes", {
  down <- structure(list(bytes = raw(0), source = "https://down.example", status = "unreachable"),
                    class = "robots")
  cmp <- robots_compare(list(a = "User-agent: *\nDisallow: /x", b = down), "/x")
  expect_identical(cmp$robots, c("a", "b"))
  expect_identical(cmp$bing_status, c("evaluated", "unreachable"))
  expect_identical(cmp$yandex_allowed, c(FALSE, FALSE))
  expect_identical(cmp$agree, c(TRUE, TRUE))
})
