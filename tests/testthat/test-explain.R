test_that("an explanation names the groups, the matching rules and the reason", {
  body <- "User-agent: *\nDisallow: /private\nAllow: /priv\n\nUser-agent: examplebot\nDisallow: /a\nAllow: /a/index.html\n"
  why <- rep_explain(body, "/a/", "examplebot")
  expect_s3_class(why, "robots_explanation")
  expect_identical(why$verdict$reason, "longest_match")
  expect_identical(why$verdict$line, 7L)
  expect_identical(why$groups$line, 5L)
  expect_identical(why$rules$line, c(6L, 7L))
  expect_identical(why$rules$pattern, c("/a", "/a/$"))
  expect_identical(why$rules$decides, c(FALSE, TRUE))
  out <- format(why)
  expect_match(out[1], "REP reading: '/a/' for 'examplebot', allowed", fixed = TRUE)
  expect_match(out, "7 \\| Allow: /a/index.html +<- decides \\(pattern of 4 characters\\) as /a/\\$", all = FALSE)

  reasons <- c(
    "User-agent: *\nAllow: /a\nDisallow: /a" = "allow_wins_tie",
    "User-agent: *\nDisallow:" = "empty_disallow",
    "User-agent: *\nDisallow: /b" = "no_matching_rule",
    "User-agent: other\nDisallow: /" = "no_group"
  )
  for (b in names(reasons)) {
    expect_identical(rep_explain(b, "/a", "examplebot")$verdict$reason, reasons[[b]], info = b)
  }
})

test_that("every reading explains, and a fetch outcome is its own reason", {
  site <- robots_read(system.file("extdata", "three-readings.txt", package = "ruleward"))
  all <- robots_explain(site, "/search/help")
  expect_s3_class(all, "robots_explanations")
  expect_named(all, c("rep", "yandex", "bing"))
  for (e in all) expect_s3_class(e, "robots_explanation")
  expect_true(all$yandex$verdict$allowed)
  down <- structure(list(bytes = raw(0), source = "https://down.example", status = "unreachable"),
                    class = "robots")
  why <- rep_explain(down, "/x", "bot")
  expect_identical(why$verdict$reason, "unreachable")
  expect_false(why$verdict$allowed)
  expect_error(rep_explain(c("a", "b\nc"), "/", "bot"), "must hold one robots.txt body")
})

test_that("sitemaps, crawl delays, Clean-param rules and diagnostics come from each reading", {
  site <- robots_read(system.file("extdata", "three-readings.txt", package = "ruleward"))
  maps <- robots_sitemaps(site)
  expect_identical(maps$reading, c("rep", "yandex", "bing"))
  expect_identical(unique(maps$url), "https://example.org/sitemap.xml")
  delays <- robots_crawl_delays(site)
  expect_identical(delays$reading, c("yandex", "bing"))
  expect_identical(delays$status[1], "ignored")
  # The delay stands in the Yandex groups: the REP reading's "*" crawler and
  # the Bing reading's bingbot do not read it.
  expect_identical(delays$applies, c(FALSE, FALSE))
  expect_identical(robots_crawl_delays(site, agent = c(rep = "Yandex"))$applies[1], TRUE)
  # One number per crawler and reading: the first line that applies.
  one <- robots_crawl_delay(list(a = site, b = "User-agent: *\nCrawl-delay: 5\n"),
                            c("Yandex", "bingbot"))
  expect_named(one, c("robots", "agent", "reading", "delay", "line"))
  expect_identical(one$delay, c(2, NA, NA, NA, NA, NA, 5, NA, NA, 5, NA, 5))
  expect_identical(one$line[1L], 19L)
  expect_identical(yandex_clean_params(site)$path, "/news/")
  diag <- robots_diagnostics(site)
  # The byte-order mark hides the first User-agent line from both readings.
  expect_true(all(c("yandex", "bing") %in% diag$reading[diag$line == 2L]))
  two <- robots_sitemaps(list(a = site, b = "Sitemap: https://b.example/s.xml"))
  expect_identical(two$robots, rep(c("a", "b"), each = 3))
})

test_that("several URLs are explained, and explanations are data", {
  body <- "User-agent: *\nDisallow: /private\nAllow: /private/open\n"
  why <- robots_explain(body, c("/private/1", "/private/open/2"))
  expect_length(why, 6L)
  table <- as.data.frame(why)
  expect_identical(names(table), c("url", "target", "agent", "reading", "allowed", "line", "rule",
                                   "status", "reason"))
  expect_identical(table$reading, rep(c("rep", "yandex", "bing"), 2))
  expect_identical(table$allowed, rep(c(FALSE, TRUE), each = 3))
  expect_identical(table$line, rep(c(2L, 3L), each = 3))
  # The same answers as the comparison.
  cmp <- robots_compare(body, c("/private/1", "/private/open/2"))
  expect_identical(table$allowed, c(t(as.matrix(cmp[c("rep_allowed", "yandex_allowed",
                                                      "bing_allowed")]))))
  expect_identical(as.data.frame(rep_explain(body, "/private/1", "*")), why[[1]]$verdict)
  expect_identical(nrow(as.data.frame(robots_explain(body, character()))), 0L)
})
