# Counting surveys for a paper: one denominator, the other outcomes
# beside it, intervals; the same counts over several crawls; the sites
# whose answer changed between two.

crawl <- function(sites) {
  robots_survey(structure(sites, class = "robots_list"), agent = c("otherbot", "GPTBot", "bingbot"),
                paths = c("/", "/private/x"), readings = c("rep", "bing"), published = TRUE)
}

page <- "<!DOCTYPE html>\n<html><body>Not here</body></html>\n"

# Two crawls of mostly the same sites.
crawl_a <- function() crawl(list(
  a.example = fetched("User-agent: GPTBot\nDisallow: /\n"),
  b.example = fetched("User-agent: *\nDisallow: /private/\n"),
  c.example = fetched(""),
  d.example = fetched("", "unavailable"),
  e.example = fetched("", "unreachable"),
  f.example = fetched("", "redirect_unresolved"),
  g.example = fetched(page)))

crawl_b <- function() crawl(list(
  a.example = fetched(""),
  b.example = fetched("User-agent: *\nDisallow: /private/\n"),
  c.example = fetched("", "unreachable"),
  d.example = fetched("User-agent: *\nDisallow: /\n"),
  h.example = fetched("User-agent: *\nDisallow: /\n"),
  f.example = fetched("", "redirect_unresolved"),
  g.example = fetched("", "no_capture")))

test_that("the summary counts usable files once, and the other outcomes beside them", {
  a <- crawl_a()
  s <- survey_summary(a)
  got <- paste(s$agent, s$reading, s$sites, s$full, s$partial, s$none, s$html, s$allow_all,
               s$disallow_all, s$not_evaluated)
  # agent, reading, sites, full, partial, none, html, allow_all, disallow_all, not_evaluated
  expect_identical(got, c("otherbot rep 4 0 1 3 1 1 1 1",
                          "GPTBot rep 4 1 1 2 1 1 1 1",
                          "bingbot rep 4 0 1 3 1 1 1 1",
                          "bingbot bing 4 0 1 3 1 1 1 1"))
  # Each share and its exact interval, as binom.test() has them.
  for (k in c("full", "partial", "none")) {
    expect_equal(s[[paste0(k, "_share")]], round(s[[k]] / s$sites, 3))
    ci <- vapply(seq_len(nrow(s)), function(i) binom.test(s[[k]][i], s$sites[i])$conf.int, c(0, 0))
    expect_equal(s[[paste0(k, "_low")]], round(ci[1, ], 3), info = k)
    expect_equal(s[[paste0(k, "_high")]], round(ci[2, ], 3), info = k)
  }
  unrounded <- survey_summary(a, digits = NULL)
  expect_identical(unrounded$full_share[2], 1 / 4)
  expect_identical(survey_summary(a, digits = 1)$full_low, round(unrounded$full_low, 1))

  # The probe paths' classes instead: "/" and "/private/x".
  access <- survey_summary(a, by = "access")
  expect_identical(attr(access, "by"), "access")
  expect_identical(paste(access$full, access$partial, access$none)[1:2], c("0 1 3", "1 1 2"))
  expect_identical(access$sites, s$sites)

  # No usable file: shares are NA, counts 0.
  none <- survey_summary(a[a$site %in% c("d.example", "e.example"), ])
  expect_identical(none$sites, rep(0L, 4))
  expect_true(all(is.na(none$full_share) & is.na(none$full_low)))
  expect_identical(none$allow_all + none$disallow_all, rep(2L, 4))

  plain <- robots_survey(data.frame(site = "x", body = "User-agent: *\nDisallow: /\n"),
                         agent = "GPTBot", readings = "rep")
  cases <- list(
    list(quote(survey_summary(plain, by = "disallow")), "`by = \"disallow\"` needs the column `disallow`"),
    list(quote(survey_summary(a, by = "outcome")), "`by` must be one of \"disallow\", \"access\" or \"usage\""),
    list(quote(survey_summary(a, digits = -1)), "`digits` must be a whole number"),
    list(quote(survey_summary(a[c("agent", "reading")])), "`x` must be a survey from robots_survey()"),
    list(quote(survey_summary(42)), "`x` must be a survey"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})

test_that("the trend stacks each crawl's counts, from tables, handles or folders", {
  a <- crawl_a()
  b <- crawl_b()
  trend <- survey_trend(list(`2025-13` = a, `2025-26` = b))
  expect_s3_class(trend, c("robots_survey_trend", "data.frame"), exact = TRUE)
  expect_identical(attr(trend, "by"), "disallow")
  expect_identical(levels(trend$crawl), c("2025-13", "2025-26"))
  expect_named(trend, c("crawl", names(survey_summary(a))))
  for (k in 1:2) {
    rows <- trend[trend$crawl == levels(trend$crawl)[k], -1]
    one <- survey_summary(list(a, b)[[k]])
    expect_identical(unclass(rows)[names(one)], unclass(one)[names(one)])
  }
  gpt <- trend[trend$agent == "GPTBot", ]
  expect_identical(paste(gpt$crawl, gpt$sites, gpt$full, gpt$disallow_all),
                   c("2025-13 4 1 1", "2025-26 4 2 1"))

  # The crawl in reverse order, and from disk.
  skip_if_not_installed("nanoparquet")
  out <- file.path(withr::local_tempdir(), "b")
  handle <- robots_survey(structure(list(
    a.example = fetched(""), b.example = fetched("User-agent: *\nDisallow: /private/\n"),
    c.example = fetched("", "unreachable"), d.example = fetched("User-agent: *\nDisallow: /\n"),
    h.example = fetched("User-agent: *\nDisallow: /\n"), f.example = fetched("", "redirect_unresolved"),
    g.example = fetched("", "no_capture")), class = "robots_list"),
    agent = c("otherbot", "GPTBot", "bingbot"), paths = c("/", "/private/x"),
    readings = c("rep", "bing"), published = TRUE, output = out)
  expect_identical(survey_trend(list(`2025-13` = a, `2025-26` = handle)), trend)
  expect_identical(survey_trend(list(`2025-13` = a, `2025-26` = out)), trend)
  expect_identical(survey_summary(out), survey_summary(b))
  expect_identical(survey_changes(a, out), survey_changes(a, b))
  back <- survey_trend(list(later = b, earlier = a), by = "access")
  expect_identical(levels(back$crawl), c("later", "earlier"))
  expect_identical(attr(back, "by"), "access")

  plain <- robots_survey(data.frame(site = "x", body = ""), agent = "GPTBot", readings = "rep")
  cases <- list(
    list(quote(survey_trend(list(a = a, p = plain))),
         "the crawls `a` and `p` were not asked the same question"),
    list(quote(survey_trend(a)), "`surveys` must be a named list of surveys"),
    list(quote(survey_trend(list(a, b))), "`surveys` must have a distinct name for every survey"),
    list(quote(survey_trend(list(x = a, x = b))), "a distinct name"),
    list(quote(survey_trend(list(a = a, p = plain), by = "disallow")),
         "`by = \"disallow\"` needs the column `disallow`, which `surveys$`p`` lacks"),
    list(quote(survey_trend(list(a = a, b = "nowhere"))), "`surveys$`b`` must be a survey"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})

test_that("each crawl keeps its own numbers: another method or question is refused", {
  sites <- structure(list(
    a.example = fetched("User-agent: *\nDisallow: /private/\n"),
    b.example = fetched("User-agent: *\nDisallow: /\n"),
    c.example = fetched("")), class = "robots_list")
  ask <- function(published = FALSE, agent = c("otherbot", "GPTBot"), urls = c("/", "/private/x"),
                  readings = "rep") {
    robots_survey(sites, agent = agent, paths = urls, readings = readings, published = published)
  }
  published <- ask(published = TRUE)
  plain <- ask()
  # Counted together by default, the published crawl fell back to the
  # probe paths: its partial site became a "none".
  expect_identical(survey_summary(published)$partial, c(1L, 1L))
  expect_error(survey_trend(list(pub = published, plain = plain)),
               paste0("`surveys`: the crawls `pub` and `plain` were not asked the same question, ",
                      "so their numbers would not compare (`published`: TRUE in `pub`, FALSE in ",
                      "`plain`). Give `by = \"access\"`"), fixed = TRUE)
  # Asked for the classes both have, each crawl's rows are its own summary's.
  trend <- survey_trend(list(pub = published, plain = plain), by = "access")
  for (crawl in c("pub", "plain")) {
    rows <- trend[trend$crawl == crawl, -1]
    one <- survey_summary(list(pub = published, plain = plain)[[crawl]], by = "access")
    expect_identical(unclass(rows)[names(one)], unclass(one)[names(one)], info = crawl)
  }
  # Two published crawls keep the published classes.
  expect_identical(survey_trend(list(x = published, y = published))$partial, c(1L, 1L, 1L, 1L))

  # Another question, whatever `by`: named with both values.
  others <- list(
    list(ask(agent = "GPTBot"), "crawlers (`agent`): \"otherbot\", \"GPTBot\" in `a`, \"GPTBot\" in `b`"),
    list(ask(urls = "/"), "probe paths (`paths`): \"/\", \"/private/x\" in `a`, \"/\" in `b`"),
    list(ask(readings = c("rep", "bing")), "`readings`: \"rep\" in `a`, \"rep\", \"bing\" in `b`"))
  for (other in others) {
    for (by in list(NULL, "access")) {
      expect_error(survey_trend(list(a = plain, b = other[[1]]), by = by), other[[2]], fixed = TRUE)
    }
  }
  expect_error(survey_trend(list(a = plain, b = ask(agent = "GPTBot"))),
               "Survey every crawl with the same question.", fixed = TRUE)

  # From a folder, the question is the one recorded there.
  skip_if_not_installed("nanoparquet")
  out <- file.path(withr::local_tempdir(), "pub")
  robots_survey(sites, agent = c("otherbot", "GPTBot"), paths = c("/", "/private/x"),
                readings = "rep", published = TRUE, output = out)
  expect_identical(survey_trend(list(a = published, b = out))$partial, c(1L, 1L, 1L, 1L))
  expect_error(survey_trend(list(a = plain, b = out)), "`published`: FALSE in `a`, TRUE in `b`",
               fixed = TRUE)
})

test_that("changes list the sites whose class changed, with both answers", {
  a <- crawl_a()
  b <- crawl_b()
  changes <- survey_changes(a, b)
  expect_named(changes, c("site", "agent", "reading", "before", "after", "before_status",
                          "after_status"))
  got <- do.call(paste, unname(as.list(changes)))
  # Left out: b.example (no change), e.example and h.example (in one crawl
  # only), f.example (no class in either), the crawler Bing does not read.
  expect_identical(got, c(
    "a.example GPTBot rep full none evaluated empty",
    "c.example otherbot rep none full empty unreachable",
    "c.example GPTBot rep none full empty unreachable",
    "c.example bingbot rep none full empty unreachable",
    "c.example bingbot bing none full empty unreachable",
    "d.example otherbot rep none full unavailable evaluated",
    "d.example GPTBot rep none full unavailable evaluated",
    "d.example bingbot rep none full unavailable evaluated",
    "d.example bingbot bing none full unavailable evaluated",
    "g.example otherbot rep none NA html no_capture",
    "g.example GPTBot rep none NA html no_capture",
    "g.example bingbot rep none NA html no_capture",
    "g.example bingbot bing none NA html no_capture"))
  expect_identical(nrow(survey_changes(a, a)), 0L)
  # By the probe paths' words.
  access <- survey_changes(a, b, by = "access")
  expect_identical(access$before[access$site == "a.example"], "blocked")
  expect_identical(access$after[access$site == "a.example"], "allowed")
  # A site with two rows in a survey is compared by its first.
  dup <- b[b$site == "a.example", ]
  dup$disallow <- "partial"
  expect_identical(survey_changes(a, rbind(b, dup)), changes)
  expect_error(survey_changes(a, 1), "`after` must be a survey")
})

test_that("plots of a summary and of a trend draw and show each n", {
  a <- crawl_a()
  trend <- survey_trend(list(A = a, B = crawl_b()))
  pdf(NULL)
  on.exit(dev.off(), add = TRUE)
  expect_identical(withVisible(plot(trend))$visible, FALSE)
  expect_identical(plot(trend), trend)
  expect_error(plot(trend[0, ]), "no evaluated crawler")
  # The bar labels carry each row's n.
  expect_identical(ruleward:::survey_bar_labels(survey_summary(a)),
                   c("otherbot (rep)  n = 4", "GPTBot (rep)  n = 4", "bingbot (rep)  n = 4",
                     "bingbot (bing)  n = 4"))
  expect_identical(plot(a), survey_summary(a, digits = NULL))
})
