test_that("the readings side by side, with the text of each deciding line", {
  body <- "User-agent: *\r\nDisallow: /private\r\nAllow: /private/press\r\n\r\nUser-agent: bingbot\r\nDisallow: /drafts/\r\n"
  cmp <- robots_compare(body, c("https://h.example/private/x", "/drafts/a", "/private/press/1", "nothing"))
  expect_identical(cmp$target, c("/private/x", "/drafts/a", "/private/press/1", NA))
  expect_identical(cmp$rep_allowed, c(FALSE, TRUE, TRUE, TRUE))
  expect_identical(cmp$yandex_allowed, c(FALSE, TRUE, TRUE, NA))
  expect_identical(cmp$bing_allowed, c(TRUE, FALSE, TRUE, NA))
  expect_identical(cmp$rep_line, c(2L, NA, 3L, NA))
  expect_identical(cmp$bing_line, c(NA, 6L, NA, NA))
  # The CR of CR LF is no part of a line's text in any reading.
  expect_identical(cmp$rep_text, c("Disallow: /private", NA, "Allow: /private/press", NA))
  expect_identical(cmp$bing_text, c(NA, "Disallow: /drafts/", NA, NA))
  expect_identical(cmp$yandex_status, c("evaluated", "evaluated", "evaluated", "no_request_target"))
  expect_identical(cmp$agree, c(FALSE, FALSE, TRUE, NA))
  expect_identical(cmp$rep_agent, rep("*", 4))
})

test_that("line texts follow each reading's line breaks", {
  body <- charToRaw("\xef\xbb\xbfa\rb\r\nc\nd\xff\n")
  expect_identical(ruleward:::body_lines(body, "rep"), c("a", "b", "c", "d<ff>", ""))
  expect_identical(ruleward:::body_lines(body, "lf"), c("\ufeffa\rb", "c", "d<ff>", ""))
  expect_identical(ruleward:::body_lines(raw(0), "rep"), "")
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
