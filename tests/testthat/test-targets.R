test_that("request targets, the same from both routines", {
  cases <- matrix(c(
    "scheme://host", "/",
    "scheme://host/", "/",
    "scheme://host?q=1", "/?q=1",
    "scheme://host/a/b?c=d#top", "/a/b?c=d",
    "scheme://host#x/y", "/",
    "scheme://host//a/./b", "//a/./b",
    "scheme:///p", "/p",
    "scheme://host;p=1/x", "/x",
    "://host/p", "/p",
    "scheme://us/er@host/p", "/er@host/p",
    "scheme://host/%7e?x=%41", "/%7e?x=%41",
    "host/path", NA,
    "/path", NA,
    "", NA,
    "NA", NA,
    "a#b://host/p", NA
  ), ncol = 2, byrow = TRUE)
  for (i in seq_len(nrow(cases))) {
    url <- cases[i, 1]
    expected <- cases[i, 2]
    expect_identical(call_routine("extract_request_target_", url), expected, info = url)
    expect_identical(call_routine("bing_extract_request_target_", url), expected, info = url)
  }
  expect_identical(call_routine("extract_request_target_", NA_character_), NA_character_)
  expect_identical(Encoding(call_routine("extract_request_target_", "s://h/caf\u00e9")), "UTF-8")
})

test_that("request_target() is vectorised and keeps NA", {
  expect_identical(request_target(c("https://h/a?b", NA, "h/a")), c("/a?b", NA, NA))
  expect_identical(request_target(character()), character())
  expect_error(request_target(1), "`urls` must be a character vector")
})
