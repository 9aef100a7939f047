# yandex_explain_, bing_explain_, yandex_info_ and bing_info_: data taken
# from the engines for the explanation and information functions.

explain_body <- charToRaw(paste0(
  "User-agent: *\nDisallow: /\n\n",
  "User-agent: Yandex\nUser-agent: bingbot\nAllow: /a\nDisallow: /a/b\nDisallow: /x\nAllow: /x\n",
  "Crawl-delay: 4\nSitemap: https://example.org/s.xml\nClean-param: ref&utm /p\nHost: example.org\n"
))

test_that("explanations give the decision, the groups, the matches and a reason", {
  cases <- list(
    list("yandex_explain_", "Yandex", "/a/b/c", "longest_match", 7L, c(6L, 7L)),
    list("bing_explain_", "bingbot", "/a/b/c", "longest_match", 7L, c(6L, 7L)),
    list("yandex_explain_", "Yandex", "/x/1", "allow_wins_tie", 9L, c(8L, 9L)),
    list("bing_explain_", "bingbot", "/x/1", "allow_wins_tie", 9L, c(8L, 9L)),
    list("yandex_explain_", "Yandex", "/b", "no_matching_rule", NA_integer_, integer()),
    list("yandex_explain_", "YandexAdditionalBot", "/b", "no_group", NA_integer_, integer()),
    list("bing_explain_", "adidxbot", "/b", "no_group", NA_integer_, integer()),
    list("yandex_explain_", "OtherBot", "/b", "unsupported_crawler", NA_integer_, integer()),
    list("bing_explain_", "otherbot", "/b", "unsupported_profile", NA_integer_, integer()),
    list("bing_explain_", "bingbot", "/b#c", "invalid_request_target", NA_integer_, integer())
  )
  for (case in cases) {
    out <- call_routine(case[[1]], explain_body, case[[2]], case[[3]])
    expect_identical(out$reason, case[[4]], info = paste(case[1:3]))
    expect_identical(out$line, case[[5]], info = paste(case[1:3]))
    expect_identical(out$rules$line, case[[6]], info = paste(case[1:3]))
    expect_identical(sum(out$rules$decides), if (is.na(case[[5]])) 0L else 1L)
  }
  out <- call_routine("yandex_explain_", explain_body, "Yandex", "/a/b/c")
  expect_identical(out$groups, list(group = c(2L, 2L), line = c(4L, 5L), value = c("Yandex", "bingbot")))
  expect_identical(out$rules$type, c("allow", "disallow"))
  expect_identical(out$rules$length, c(2L, 4L))
  expect_identical(out[c("status", "allowed", "rule", "rule_type", "decided_by")],
                   list(status = "evaluated", allowed = FALSE, rule = "/a/b", rule_type = "disallow",
                        decided_by = "rule_disallow"))
  expect_length(out$lines, 13L)
})

test_that("explanations read the same as the rows routines", {
  for (reading in list(c("yandex_explain_", "yandex_rows_", "Yandex"),
                       c("bing_explain_", "bing_rows_", "bingbot"))) {
    for (target in c("/", "/a", "/a/b", "/x", "/q", "")) {
      e <- call_routine(reading[[1]], explain_body, reading[[3]], target)
      r <- call_routine(reading[[2]], list(explain_body), 1L, reading[[3]], target, TRUE)
      expect_identical(e[c("status", "allowed", "line", "rule", "rule_type", "decided_by", "rule_raw")],
                       r[c("status", "allowed", "line", "rule", "rule_type", "decided_by", "rule_raw")])
    }
  }
})

test_that("explanations keep exact bytes and the reading's own lines", {
  # Lines end at LF only: the lone CR stays inside line 2.
  body <- c(charToRaw("User-agent: *\r\nDisallow: /a"), as.raw(0), charToRaw("\rAllow: /b\n"))
  target <- c(charToRaw("/a"), as.raw(0), charToRaw("\rAllow: /b/x"))
  out <- call_routine("yandex_explain_", body, "Yandex", target)
  expect_identical(out$line, 2L)
  expect_identical(out$rule, NA_character_)
  expect_identical(out$rule_raw, list(c(charToRaw("/a"), as.raw(0), charToRaw("\rAllow: /b"))))
  expect_identical(out$rules$pattern, NA_character_)  # a NUL: no R string holds it
  expect_identical(out$lines, c("User-agent: *", NA))

  big <- as.raw(rep(0x23, 2097153))
  out <- call_routine("bing_explain_", big, "bingbot", "/")
  expect_identical(out[c("status", "reason", "parse_status")],
                   list(status = "body_limit_exceeded", reason = "body_limit_exceeded",
                        parse_status = "body_limit_exceeded"))
  expect_identical(out$groups$line, integer())
})

test_that("information lists sitemaps, delays, Clean-param rules and diagnostics", {
  y <- call_routine("yandex_info_", explain_body)
  expect_identical(y$sitemaps, list(line = 11L, url = "https://example.org/s.xml"))
  expect_identical(y$clean_params, list(line = 12L, parameters = "ref&utm", path = "/p"))
  expect_identical(y$crawl_delays, list(line = 10L, value = "4", status = "ignored"))
  expect_identical(y$diagnostics$code, c("ignored_directive", "unsupported_directive"))
  expect_identical(y$diagnostics$line, c(10L, 13L))

  b <- call_routine("bing_info_", explain_body, "bingbot")
  expect_identical(b$parse_status, "parsed")
  expect_identical(b$crawl_delays$seconds, 4)
  expect_identical(b$crawl_delays$agents, list(c("Yandex", "bingbot")))
  expect_identical(b$crawl_delays$applies, TRUE)
  expect_identical(call_routine("bing_info_", explain_body, "adidxbot")$crawl_delays$applies, FALSE)
  expect_identical(call_routine("bing_info_", explain_body, character())$crawl_delays$applies, NA)
  expect_identical(b$diagnostics$code, c("unrecognized_field", "unrecognized_field"))
  text <- rawToChar(explain_body)
  expect_identical(b$diagnostics$offset,
                   vapply(c("Clean-param", "Host"), function(k) regexpr(k, text, fixed = TRUE) - 1, 0,
                          USE.NAMES = FALSE))
  expect_identical(call_routine("bing_info_", as.raw(rep(0x23, 2097153)), "bingbot")$diagnostics$code,
                   "body_limit_exceeded")
})

test_that("explain and info routines check their arguments", {
  for (routine in c("yandex_explain_", "bing_explain_")) {
    expect_error(call_routine(routine, explain_body, c("a", "b"), "/"), "`agent` must be one string.",
                 fixed = TRUE)
    expect_error(call_routine(routine, explain_body, "a", 1), "`target` must be one string or a raw vector.",
                 fixed = TRUE)
    expect_error(call_routine(routine, "User-agent: *", "a", "/"), "expected 'raw' actual 'character'",
                 fixed = TRUE)
  }
  expect_error(call_routine("bing_info_", explain_body, c("a", "b")), "`agent` must be one string, or none.",
               fixed = TRUE)
})
