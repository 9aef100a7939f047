# A live file and a draft that gives one crawler a group of its own: that
# crawler no longer follows the `*` rules, which opens the cart to it.
live <- "User-agent: *\nDisallow: /cart\nDisallow: /checkout/\nAllow: /checkout/help\n"
draft <- paste0(live, "Disallow: /search\n\nUser-agent: GPTBot\nDisallow: /private/\n")
urls <- c("/", "/cart", "/checkout/pay", "/checkout/help", "/search?q=1", "/private/a")

test_that("every changed verdict, with both answers, lines, rules and texts", {
  ch <- robots_changes(live, draft, urls, c("*", "GPTBot"), readings = "rep")
  expect_s3_class(ch, "robots_changes")
  expect_identical(attr(ch, "asked"), 12L)
  # Each row checked against the verdict tables of the two files.
  old <- robots_verdicts(live, urls, c("*", "GPTBot"), "rep")
  new <- robots_verdicts(draft, urls, c("*", "GPTBot"), "rep")
  changed <- which(old$allowed != new$allowed)
  expect_identical(ch$url, old$url[changed])
  expect_identical(ch$agent, old$agent[changed])
  expect_identical(ch$old_allowed, old$allowed[changed])
  expect_identical(ch$new_line, new$line[changed])
  expect_identical(ch$old_rule, old$rule[changed])
  got <- as.data.frame(ch)[c("url", "agent", "new_allowed", "cause", "cause_line", "cause_text")]
  expect_identical(got, data.frame(
    url = c("/cart", "/checkout/pay", "/search?q=1", "/private/a"),
    agent = c("GPTBot", "GPTBot", "*", "GPTBot"),
    new_allowed = c(TRUE, TRUE, FALSE, FALSE),
    cause = c("old", "old", "new", "new"),
    cause_line = c(2L, 3L, 5L, 8L),
    cause_text = c("Disallow: /cart", "Disallow: /checkout/", "Disallow: /search",
                   "Disallow: /private/"),
    stringsAsFactors = FALSE))
  expect_identical(ch$old_text[1:2], c("Disallow: /cart", "Disallow: /checkout/"))
  expect_identical(ch$new_text[1:2], c(NA_character_, NA_character_))
  expect_identical(unique(c(ch$old_status, ch$new_status)), "evaluated")
})

test_that("the summary groups by cause and crawler, largest first", {
  many <- c(urls, sprintf("/cart/%d", 1:3))
  ch <- robots_changes(live, draft, many, c("*", "GPTBot", "Yandex"))
  s <- summary(ch)
  expect_s3_class(s, "robots_changes_summary")
  # GPTBot's own group drops the `*` group's /cart for it; the new /search
  # rule closes a URL to the others, in each reading that reads for them.
  expect_identical(as.data.frame(s)[c("cause", "line", "agent", "readings", "changes",
                                      "now_allowed")],
                   data.frame(cause = c("old", "new", "new", "new", "old"),
                              line = c(2L, 5L, 5L, 8L, 3L),
                              agent = c("GPTBot", "Yandex", "*", "GPTBot", "GPTBot"),
                              readings = c("rep", "rep, yandex", "rep", "rep", "rep"),
                              changes = c(4L, 2L, 1L, 1L, 1L),
                              now_allowed = c(4L, 0L, 0L, 0L, 1L), stringsAsFactors = FALSE))
  expect_identical(s$urls[[1L]], "/cart /cart/1 /cart/2 ...")
  expect_identical(sum(s$changes), nrow(ch))
  out <- capture.output(print(ch))
  expect_match(out[[1L]], "^<robots_changes> 9 of 81 verdicts change: 5 now allowed, 4 now disallowed; 5 groups")
  expect_match(out[[3L]], "4 +old line 2 +Disallow: /cart +GPTBot +rep +opens *$")
  expect_length(capture.output(print(s)), nrow(s) + 2L)
  expect_match(capture.output(print(ch, n = 2L))[[5L]], "3 more groups: summary\\(\\) lists them all")
})

test_that("outcomes change verdicts: an unreachable live file against a draft", {
  down <- structure(list(bytes = raw(0), source = "https://shop.example/robots.txt",
                         status = "unreachable"), class = "robots")
  gone <- structure(list(bytes = raw(0), source = "https://shop.example/robots.txt",
                         status = "unavailable"), class = "robots")
  ch <- robots_changes(down, draft, urls, "*", "rep")
  # Everything was disallowed; the draft allows all but three.
  expect_identical(ch$url, c("/", "/checkout/help", "/private/a"))
  expect_identical(unique(ch$old_status), "unreachable")
  # Where the draft has no deciding line, the live file's outcome decided.
  expect_identical(ch$cause, c("old", "new", "old"))
  expect_identical(ch$cause_text, c("file unreachable", "Allow: /checkout/help", "file unreachable"))
  ch <- robots_changes(draft, gone, urls, "*", "rep")
  expect_identical(ch$cause_text, c("Disallow: /cart", "Disallow: /checkout/", "Disallow: /search"))
  expect_identical(unique(ch$new_status), "unavailable")
  ch <- robots_changes(down, gone, "/x", "*", "rep")
  expect_identical(ch$cause_text, "file unavailable")
})

test_that("crawlers a reading does not read for change nothing; equal files change nothing", {
  ch <- robots_changes("User-agent: *\nDisallow: /", "User-agent: *\nAllow: /", "/a",
                       c("GPTBot", "Yandex"))
  expect_identical(paste(ch$agent, ch$reading), c("GPTBot rep", "Yandex rep", "Yandex yandex"))
  none <- robots_changes(draft, draft, urls, c("*", "bingbot"))
  expect_identical(nrow(none), 0L)
  expect_named(none, names(ch))
  expect_match(capture.output(print(none))[[1L]], "0 of 36 verdicts change.*0 groups")
})

test_that("files of several sites are compared site by site", {
  old <- c("https://a.example" = "User-agent: *\nDisallow: /x", "https://b.example" = "")
  new <- c("https://a.example" = "", "https://b.example" = "User-agent: *\nDisallow: /x")
  ch <- robots_changes(old, new, c("https://a.example/x", "https://b.example/x"), readings = "rep")
  expect_identical(ch$robots, c("https://a.example", "https://b.example"))
  expect_identical(ch$cause, c("old", "new"))
  expect_error(robots_changes(old, "", "https://a.example/x", pairing = "all"),
               "`old` and `new` must pair")
})

test_that("arguments are checked by name", {
  expect_error(robots_changes(1, draft, "/"), "`old` must be")
  expect_error(robots_changes(live, NULL, "/"), "`new` must be")
  expect_error(robots_changes(live, draft, 1), "`urls` must be")
  expect_error(robots_changes(live, draft, "/", NA_character_), "`agent` must not contain NA")
  expect_error(robots_changes(live, draft, "/", readings = "x"), "`readings` must name")
})

test_that("the tester page groups the draft's changes as summary() does, and filters them", {
  skip_if_not_installed("shiny")
  agents <- c("*", "GPTBot", "Yandex")
  many <- c(urls, sprintf("/cart/%d", 1:3))
  old <- robots_verdicts(live, many, agents)
  new <- robots_verdicts(draft, many, agents)
  ch <- ruleward:::app_changes(new, old, charToRaw(draft), charToRaw(live))
  got <- ruleward:::app_change_groups(ch)
  s <- summary(robots_changes(live, draft, many, agents))
  expect_identical(got$groups$changes, s$changes)
  expect_identical(got$groups$text, s$text)
  expect_identical(got$groups$agent, s$agent)
  choices <- ruleward:::change_cause_choices(ch)
  expect_identical(unname(choices), c("new 5", "new 8", "old 2", "old 3"))
  expect_identical(names(choices)[[3]], "Live file line 2: Disallow: /cart")
  narrow <- ruleward:::app_change_groups(ch, agent = "GPTBot", reading = "rep", line = "old 2")
  expect_identical(nrow(narrow$rows), 4L)
  expect_identical(narrow$groups$changes, 4L)
  expect_identical(nrow(narrow$all), nrow(s))
  html <- as.character(ruleward:::html_change_groups(narrow$rows, narrow$groups))
  expect_match(html, "<summary><span class=\"rw-change-count\">4</span> <span class=\"rw-change-cause\">Live file line 2: Disallow: /cart</span>")
  expect_match(html, "<li><code class=\"rw-url\">/cart/3</code> <span class=\"rw-change-reading\">REP</span>: live disallowed, draft allowed</li>")
  expect_match(as.character(ruleward:::html_change_groups(ch[0, ], got$groups[0, ])),
               "changes no verdict")
})

test_that("several old files against one new file are labelled by the old ones", {
  old <- list(a = "User-agent: *\nDisallow: /x", b = "")
  ch <- robots_changes(old, "User-agent: *\nDisallow: /", c("/x", "/y"), readings = "rep")
  expect_identical(ch$robots, "b")
  expect_identical(ch$url, "/y")
})
