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

test_that("the R functions answer as the routines do", {
  body <- "User-agent: *\nDisallow: /private\nAllow: /private/open\nDisallow:\n"
  urls <- c("https://h/private/x", "https://h/private/open/1", "/elsewhere", "NA")
  expect_warning(out <- rep_verdicts(body, urls, "bot"), "read as host and path")
  expect_identical(out$allowed, call_routine("allowed_text_", body, urls, "bot"))
  lines <- call_routine("matching_line_text_", body, urls, "bot")
  expect_identical(out$line, ifelse(lines == 0L, NA_integer_, lines))
})
