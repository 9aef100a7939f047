test_that("the readings side by side, with the text of each deciding line", {
  body <- "User-agent: *\r\nDisallow: /private\r\nAllow: /private/press\r\n\r\nUser-agent: bingbot\r\nDisallow: /drafts/\r\n"
  # Each reading asked about another crawler: the REP reading about "*".
  agents <- c(rep = "*", yandex = "Yandex", bing = "bingbot")
  expect_warning(
    cmp <- robots_compare(body, c("https://h.example/private/x", "/drafts/a", "/private/press/1",
                                  "nothing"), agent = agents),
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
  # No two readings were asked about the same crawler: nothing to compare
  # (the differences above are those of the crawlers' groups).
  expect_identical(cmp$agree, rep(NA, 4))
  expect_identical(cmp$rep_agent, rep("*", 4))
  expect_identical(format(cmp), paste0(
    "<robots_comparison> 4 rows: the readings were asked about different crawlers (REP reading: *, ",
    "Yandex reading: Yandex, Bing reading: bingbot), so no disagreement is counted"))
})

test_that("by default the readings disagree only where they read the same crawler differently", {
  # A shop's draft: the * rules, and a group for bingbot that repeats them
  # less strictly. Asked about "*" and "bingbot", the readings seemed to
  # disagree on every URL the bingbot group frees.
  draft <- paste0("User-agent: *\nDisallow: /cart\nDisallow: /checkout\nDisallow: /*?sort=\n\n",
                  "User-agent: bingbot\nDisallow: /checkout\n\n",
                  "User-agent: Yandex\nDisallow: /cart\nDisallow: /checkout\n")
  urls <- c("/", "/cart", "/cart/1", "/checkout", "/shop?sort=price", "/shop/shoes")
  cmp <- robots_compare(draft, urls)
  expect_identical(unname(unlist(cmp[1, c("rep_agent", "yandex_agent", "bing_agent")])),
                   c("bingbot", "Yandex", "bingbot"))
  expect_identical(cmp$rep_allowed, cmp$bing_allowed)
  expect_identical(cmp$agree, rep(TRUE, 6))
  expect_identical(cmp$yandex_allowed, c(TRUE, FALSE, FALSE, FALSE, TRUE, TRUE))
  expect_identical(format(cmp), paste0(
    "<robots_comparison> 6 rows: 0 disagree (the REP and Bing readings, asked about bingbot; ",
    "the Yandex reading, asked about Yandex, not counted)"))
  old <- robots_compare(draft, urls, agent = c(rep = "*"))
  expect_identical(sum(!old$agree, na.rm = TRUE), 0L)
  expect_true(all(is.na(old$agree)))

  # One crawler for all: the readings that read it are compared (the Bing
  # reading does not read Yandex's robots.txt).
  yandex <- robots_compare(draft, urls, agent = "Yandex")
  expect_identical(yandex$agree, rep(TRUE, 6))
  expect_identical(yandex$bing_status, rep("unsupported_crawler", 6))
  expect_identical(format(yandex), "<robots_comparison> 6 rows: 0 disagree")
  # A real difference of the readings, for the same crawler: the REP reading
  # skips a byte-order mark, the Bing reading reads it into the field name.
  star <- robots_compare("\ufeffUser-agent: bingbot\nDisallow: /x\n", c("/x", "/y"))
  expect_identical(star$agree, c(FALSE, TRUE))
  expect_match(format(star), "1 disagree (the REP and Bing readings", fixed = TRUE)
  # Readings left out keep the comparison's defaults.
  part <- robots_compare(draft, "/", agent = c(yandex = "bingbot"))
  expect_identical(unname(unlist(part[c("rep_agent", "yandex_agent", "bing_agent")])),
                   rep("bingbot", 3))
  expect_identical(format(part), "<robots_comparison> 1 row: 0 disagree")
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
