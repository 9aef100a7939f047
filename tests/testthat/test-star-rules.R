# A draft that gives crawlers groups of their own: GPTBot and otherbot share
# one (which repeats the `*` group's /cart), Examplebot is named beside `*`
# in a group that is a `*` group too.
body <- paste0("User-agent: *\nDisallow: /cart\nDisallow: /checkout/\nAllow: /checkout/help\n\n",
               "User-agent: GPTBot\nUser-agent: otherbot\nDisallow: /private/\nDisallow: /cart\n\n",
               "User-agent: Examplebot/2.1\nUser-agent: *\nDisallow: /x\n\n",
               "User-agent: quietbot\nDisallow: /cart\nDisallow: /checkout/\nAllow: /checkout/help\n",
               "Disallow: /x\n")

test_that("each named crawler's dropped `*` rules are said at its User-agent line", {
  d <- ruleward:::rep_star_diagnostics(charToRaw(body))
  expect_identical(d$line, c(6L, 7L, 11L))
  expect_identical(unique(d$code), "star_rules_dropped")
  expect_identical(unique(d$severity), "warning")
  expect_identical(d$message[[1]], paste0(
    "GPTBot has a group of its own, so it no longer follows the `*` groups (lines 1 and 12) ",
    "and their rules: Disallow: /checkout/ (line 3), Allow: /checkout/help (line 4), ",
    "Disallow: /x (line 13)"))
  expect_match(d$message[[2]], "^otherbot has")
  # Examplebot's group is a `*` group too: it leaves only the first.
  expect_identical(d$message[[3]], paste0(
    "Examplebot has a group of its own, so it no longer follows the `*` group (line 1) and its ",
    "rules: Disallow: /cart (line 2), Disallow: /checkout/ (line 3), Allow: /checkout/help (line 4)"))
  # quietbot repeats every `*` rule, and a file without named groups drops nothing.
  none <- ruleward:::rep_star_diagnostics(charToRaw("User-agent: *\nDisallow: /a\n"))
  expect_identical(lengths(none), c(line = 0L, column = 0L, code = 0L, severity = 0L,
                                    message = 0L))
  expect_length(ruleward:::rep_star_diagnostics(charToRaw("User-agent: a\nDisallow: /\n"))$line, 0L)
  # The dropped rules are those the verdicts lose: each one decides for `*`
  # and not for the crawler.
  for (agent in c("GPTBot", "Examplebot")) {
    drops <- Filter(function(x) x$agent == agent, ruleward:::rep_star_drops(charToRaw(body)))[[1]]
    urls <- sub("\\$$", "", drops$rules$value)
    expect_identical(rep_matching_line(body, paste0(urls, "1"), "*"), drops$rules$line)
    expect_false(any(rep_matching_line(body, paste0(urls, "1"), agent) %in% drops$rules$line))
  }
})

test_that("the explanation says so where the dropped rule decides the URL", {
  e <- rep_explain(body, "/checkout/pay", "GPTBot")
  expect_identical(e$note, paste0(
    "GPTBot has a group of its own (line 6), so the `*` group's Disallow: /checkout/ (line 3) ",
    "no longer applies to it: under the `*` rules this URL would be disallowed"))
  expect_identical(format(e)[[3]], paste0("  ", e$note))
  expect_match(format(robots_explain(body, "/checkout/pay", c(rep = "otherbot")))[[3]],
               "^  otherbot has a group of its own \\(line 7\\)")
  # Not where the verdict is the same (its own /cart rule), nor for `*`,
  # nor where no dropped rule decides.
  for (case in list(c("/cart", "GPTBot"), c("/checkout/pay", "*"), c("/other", "GPTBot"),
                    c("/checkout/help", "GPTBot"), c("/checkout/pay", "quietbot"))) {
    expect_identical(rep_explain(body, case[[1]], case[[2]])$note, NA_character_)
  }
})

test_that("the tester page's answer says it too", {
  ex <- ruleward:::app_answer(body, "/checkout/pay", "GPTBot")
  expect_identical(ruleward:::answer_why(ex$rep, charToRaw(body)), paste0(
    "Groups apply, but none of their rules matches. GPTBot has a group of its own (line 6), so ",
    "the `*` group's Disallow: /checkout/ (line 3) no longer applies to it: under the `*` rules ",
    "this URL would be disallowed."))
})

test_that("robots_diagnostics() gives the dropped `*` rules among the REP reading's rows", {
  d <- robots_diagnostics(body)
  rep <- d[d$reading == "rep" & d$code == "star_rules_dropped", ]
  expect_identical(rep$line, c(6L, 7L, 11L))
  expect_identical(rep$message, ruleward:::rep_star_diagnostics(charToRaw(body))$message)
  expect_false(any(robots_diagnostics("User-agent: *\nDisallow: /a\n")$code == "star_rules_dropped"))
})
