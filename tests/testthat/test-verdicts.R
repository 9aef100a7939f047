test_that("verdicts and deciding lines", {
  cases <- list(
    # body, agent, urls, allowed, lines
    list("User-agent: *\nDisallow: /private", "bot",
         c("scheme://h/private/x", "scheme://h/public"), c(FALSE, TRUE), c(2L, 0L)),
    list("User-agent: bot\nAllow: /\nUser-agent: *\nDisallow: /", "BOT",
         c("https://h/", "https://h/a"), c(TRUE, TRUE), c(2L, 2L)),
    list("", "bot", c("https://h/", "/x"), c(TRUE, TRUE), c(0L, 0L)),
    # NA reaches the routine as the text "NA", whose path is "/".
    list("User-agent: *\nDisallow: /$", "bot", NA_character_, FALSE, 2L),
    list("User-agent: bot\nDisallow: /", "bot/1.0", "/x", TRUE, 0L),
    list("User-agent: *\nDisallow: /a", "bot", c("/a", "/a"), c(FALSE, FALSE), c(2L, 2L))
  )
  for (case in cases) {
    allowed <- call_routine("allowed_text_", case[[1]], case[[3]], case[[2]])
    lines <- call_routine("matching_line_text_", case[[1]], case[[3]], case[[2]])
    expect_identical(allowed, case[[4]], info = case[[1]])
    expect_identical(lines, case[[5]], info = case[[1]])
  }
  expect_identical(call_routine("allowed_text_", "User-agent: *", character(), "bot"), logical())
  expect_identical(call_routine("matching_line_text_", "", character(), "bot"), integer())
})

test_that("the R functions give NA for NA URLs and check their arguments", {
  body <- "User-agent: *\nDisallow: /private\nAllow: /private/open"
  urls <- c("https://h/private/x", NA, "https://h/private/open/1")
  expect_identical(rep_allowed(body, urls, "bot"), c(FALSE, NA, TRUE))
  expect_identical(rep_matching_line(body, urls, "bot"), c(2L, NA, 3L))
  expect_identical(rep_verdicts(body, urls, "bot"),
                   data.frame(url = urls, allowed = c(FALSE, NA, TRUE), line = c(2L, NA, 3L)))
  expect_identical(rep_allowed(body, character(), "bot"), logical())
  expect_error(rep_allowed(body, factor("x"), "bot"), "`urls` must be a character vector, not a factor")
  expect_error(rep_allowed(body, "x", NA_character_), "`user_agent` must not be NA")
  expect_error(rep_allowed(NA_character_, "x", "bot"), "`robots` must not be NA")
})
