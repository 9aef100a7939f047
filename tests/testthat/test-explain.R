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
  # Every reading is asked about the same crawlers, and lists its lines
  # for each: the delay stands in the Yandex groups, so only the REP
  # reading's Yandex reads it (the Yandex reading ignores it).
  delays <- robots_crawl_delays(site)
  expect_named(delays, c("reading", "agent", "line", "value", "seconds", "applies", "status"))
  expect_identical(paste(delays$reading, delays$agent, delays$line, delays$applies, delays$status),
                   c("rep * 19 FALSE other_group", "rep Yandex 19 TRUE specific",
                     "rep bingbot 19 FALSE other_group",
                     "yandex * 19 FALSE ignored", "yandex Yandex 19 FALSE ignored",
                     "yandex bingbot 19 FALSE ignored",
                     "bing * 19 FALSE valid", "bing Yandex 19 FALSE valid",
                     "bing bingbot 19 FALSE valid"))
  # Many names, as robots_crawl_delay() takes them, and the same answer.
  two <- list(a = site, b = paste0("Crawl-delay: 1\nUser-agent: *\nCrawl-delay: 5\nDisallow: /p\n",
                                   "User-agent: bingbot\nCrawl-delay: 7\n"))
  many <- robots_crawl_delays(two, c("bingbot", "GPTBot"))
  b <- many[many$robots == "b", ]
  expect_identical(paste(b$reading, b$agent, b$line, b$applies)[b$reading != "yandex"],
                   c("rep bingbot 1 FALSE", "rep bingbot 3 FALSE", "rep bingbot 6 TRUE",
                     "rep GPTBot 1 FALSE", "rep GPTBot 3 TRUE", "rep GPTBot 6 FALSE",
                     "bing bingbot 1 FALSE", "bing bingbot 3 FALSE", "bing bingbot 6 TRUE",
                     "bing GPTBot 1 FALSE", "bing GPTBot 3 FALSE", "bing GPTBot 6 FALSE"))
  first <- robots_crawl_delay(two, c("bingbot", "GPTBot"))
  for (i in seq_len(nrow(first))) {
    rows <- many[many$robots == first$robots[i] & many$agent == first$agent[i] &
                   many$reading == first$reading[i] & many$applies, ]
    expect_identical(first$line[i], rows$line[1L], info = i)
  }
  expect_error(robots_crawl_delays(site, c(rep = "Yandex")), "`agent` must be crawler names without names")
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
  # The REP reading's findings are in the same list: the mark it skips, the
  # named groups that leave the `*` rules behind, and the Host line no
  # reading uses.
  rep <- diag[diag$reading == "rep", ]
  expect_identical(paste(rep$line, rep$column, rep$code, rep$severity),
                   c("1 1 bom note", "7 1 star_rules_dropped warning",
                     "10 1 star_rules_dropped warning", "12 1 star_rules_dropped warning",
                     "21 1 unused_field warning"))
  two <- robots_sitemaps(list(a = site, b = "Sitemap: https://b.example/s.xml"))
  expect_identical(two$robots, rep(c("a", "b"), each = 3))
})

test_that("the diagnostics list the REP reading's findings, and bytes that are not UTF-8 once", {
  body <- paste0("User-agent: *\nDissallow: /tmp\nDisallow: *.pdf\nDisallow: private\n",
                 "Sitemap: /sitemap.xml\nNoindex: /x\nDisallow /y\n")
  d <- robots_diagnostics(body)
  rep <- d[d$reading == "rep", ]
  expect_identical(paste(rep$line, rep$code, rep$severity),
                   c("2 is_typo repaired", "3 rule_star_start warning", "4 rule_no_slash warning",
                     "5 sitemap_relative warning", "6 unused_field warning", "7 missing_colon repaired"))
  expect_false(any(is.na(rep$message) | !nzchar(rep$message)))
  # A clean UTF-8 file, non-ASCII included, gives nothing.
  expect_identical(nrow(robots_diagnostics("User-agent: *\nDisallow: /caf\u00e9\n")), 0L)
  # Bytes that are not UTF-8 (a file saved as Windows-1252), at the first of
  # them, in the REP reading's lines (LF, CR, CR LF; the mark no part of
  # line 1); the same wherever the string says it is encoded.
  cases <- list(
    list(c(charToRaw("User-agent: *\nDisallow: /caf"), as.raw(0xe9), charToRaw("\n")), 2L, 15L, "E9"),
    list(c(charToRaw("User-agent: *\r\nAllow: /\rDisallow: /"), as.raw(c(0x80, 0x96))), 3L, 12L, "80"),
    list(c(as.raw(c(0xef, 0xbb, 0xbf)), charToRaw("User-agent: a"), as.raw(0x92), charToRaw("s\n")),
         1L, 14L, "92"),
    # A character cut short, and a NUL before it (NUL is UTF-8).
    list(c(charToRaw("User-agent: *\nDisallow: /a"), as.raw(0), as.raw(c(0xc3, 0x28))), 2L, 14L, "C3"),
    list(c(charToRaw("Disallow: /"), as.raw(c(0xe2, 0x82, 0xac, 0xed, 0xa0, 0x80))), 1L, 15L, "ED"))
  for (case in cases) {
    d <- robots_diagnostics(case[[1]])
    bad <- d[d$code == "not_utf8", ]
    expect_identical(nrow(bad), 1L)
    expect_identical(c(bad$reading, bad$severity), c("rep", "warning"))
    expect_identical(c(bad$line, bad$column), c(case[[2]], case[[3]]), info = case[[4]])
    expect_match(bad$message, sprintf("not UTF-8 from here on (the byte %s;", case[[4]]), fixed = TRUE)
  }
  latin1 <- "User-agent: *\nDisallow: /caf\xe9\n"
  Encoding(latin1) <- "latin1"
  expect_identical(robots_diagnostics(latin1), robots_diagnostics(cases[[1]][[1]]))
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

test_that("the explanations of many URLs are those of each URL alone", {
  site <- robots_read(system.file("extdata", "three-readings.txt", package = "ruleward"))
  down <- structure(list(bytes = raw(0), source = "https://down.example", status = "unreachable"),
                    class = "robots")
  gone <- structure(list(bytes = raw(0), source = "https://gone.example", status = "unavailable"),
                    class = "robots")
  star <- "User-agent: *\nDisallow: /cart\nDisallow: /checkout/\n\nUser-agent: otherbot\nDisallow: /admin\n"
  usage <- paste0("User-agent: *\nContent-Usage: train-ai=n\nContent-Usage: /blog/ train-ai=y\n",
                  "Disallow: /private\nContent-Signal: search=yes, ai-train=no\n")
  encoded <- "User-agent: *\nDisallow: /foo/bar/baz\nAllow: /~user/\nDisallow: /caf\u00e9\nDisallow: /\n"
  cases <- list(
    list(site, c("/search/help", "/private/a", "/", "/search/help", "https://example.org/x"), NULL),
    # Names the Yandex and Bing readings do not read for.
    list(site, c("/search/help", "/private/press/2024"), "GPTBot"),
    # A request target too long for the Bing reading; a URL without a path.
    list(site, c(paste0("/", strrep("a", 70000)), "/x", "https://example.org"),
         c(yandex = "YandexAdditionalBot", bing = "adidxbot")),
    list(down, c("/x", "https://down.example/y"), NULL),
    list(gone, c("/x", "/y"), "otherbot"),
    list(star, c("/robots.txt", "/%72obots.txt?x=1", "/robots.txt/x", "/cart", "/admin/1"),
         c(rep = "otherbot")),
    list(encoded, c("/foo/bar/%62%61%7A", "/%7Euser/x", "/caf%c3%a9", "/caf\u00e9", "/100%"), NULL),
    list(usage, c("/blog/a", "/private/x", "/", "/blog/a"), NULL),
    list(rep_compile(star), c("/checkout/pay", "/admin/x"), c(rep = "otherbot"))
  )
  for (case in cases) {
    agent <- ruleward:::check_reading_agents(case[[3]])
    many <- robots_explain(case[[1]], case[[2]], case[[3]])
    one <- list()
    for (url in case[[2]]) {
      one <- c(one, list(rep_explain(case[[1]], url, agent[["rep"]]),
                         yandex_explain(case[[1]], url, agent[["yandex"]]),
                         bing_explain(case[[1]], url, agent[["bing"]])))
    }
    # Each explanation made whole, the way any field of it is read.
    expect_identical(lapply(unname(unclass(many)), as.list), lapply(one, as.list),
                     info = paste(case[[2]], collapse = " "))
  }
  # URLs alike share the parts of their explanations; changing one changes
  # none of the others.
  why <- robots_explain(site, c("/private/a", "/private/a"))
  kept <- why[[4]]
  why[[1]]$rules$line[1] <- 0L
  why[[1]]$verdict$reading <- "changed"
  expect_identical(why[[4]], kept)
  expect_identical(why[[4]]$verdict$reading, "rep")
})

test_that("the explanations of many URLs are a list of explanations, each cut when read", {
  body <- paste0("User-agent: *\nDisallow: /private\nAllow: /private/open\n",
                 "Content-Usage: train-ai=n\n\nUser-agent: otherbot\nDisallow: /\n")
  urls <- c("/private/1", "/private/open/2", "/x", "/private/1")
  why <- robots_explain(body, urls, c(rep = "otherbot"))
  # The same explanations made one by one, whole.
  whole <- list()
  for (url in urls) {
    whole <- c(whole, list(rep_explain(body, url, "otherbot"), yandex_explain(body, url),
                           bing_explain(body, url)))
  }
  names(whole) <- names(why)
  expect_length(why, 12L)
  expect_identical(names(why), rep(c("rep", "yandex", "bing"), 4))
  fields <- list(rep = c("verdict", "groups", "rules", "lines", "notes", "note", "usage"),
                 yandex = c("verdict", "groups", "rules", "lines", "notes"))
  fields$bing <- fields$yandex
  seen <- 0L
  for (e in why) {
    seen <- seen + 1L
    w <- whole[[seen]]
    expect_s3_class(e, "robots_explanation")
    reading <- names(why)[seen]
    expect_identical(names(e), fields[[reading]], info = seen)
    expect_length(e, length(fields[[reading]]))
    # Every way to a field gives what the explanation made whole holds.
    for (f in names(w)) {
      expect_identical(e[[f]], w[[f]], info = paste(seen, f))
      expect_identical(.subset2(as.list(e), f), w[[f]], info = paste(seen, f))
    }
    expect_identical(e$verdict, w$verdict)
    expect_identical(e$verd, w$verdict)
    expect_identical(e[[1]], w$verdict)
    expect_null(e$nothing)
    expect_identical(format(e), format(w))
    expect_identical(utils::capture.output(print(e)), utils::capture.output(print(w)))
    expect_identical(utils::capture.output(str(e)), utils::capture.output(str(w)))
    expect_identical(as.data.frame(e), w$verdict)
  }
  expect_identical(seen, 12L)
  expect_identical(lapply(why, function(e) e$rules), lapply(whole, `[[`, "rules"))
  expect_identical(vapply(why, function(e) e$verdict$reason, ""),
                   vapply(whole, function(e) e$verdict$reason, ""))
  # A subset is explanations too, in the order asked.
  some <- why[c(9L, 2L, 2L)]
  expect_s3_class(some, "robots_explanations")
  expect_identical(names(some), c("bing", "yandex", "yandex"))
  expect_identical(as.list(some[[1]]), as.list(whole[[9]]))
  expect_identical(as.data.frame(some), as.data.frame(why)[c(9L, 2L, 2L), ], ignore_attr = TRUE)
  expect_identical(format(why[-(1:3)]), unlist(lapply(whole[-(1:3)], function(e) c(format(e), ""))))
  expect_identical(format(why), unlist(lapply(whole, function(e) c(format(e), ""))))
  # The verdict rows, from the shared columns or from explanations made
  # whole, mixed and from two results.
  rows <- do.call(rbind, lapply(whole, `[[`, "verdict"))
  expect_identical(as.data.frame(why), rows, ignore_attr = "row.names")
  mixed <- c(unclass(why)[1:3], whole[4:6], unclass(robots_explain(body, "/x", c(rep = "otherbot"))))
  class(mixed) <- "robots_explanations"
  expect_identical(as.data.frame(mixed), rows[c(1:6, 7:9), ], ignore_attr = "row.names")
  # An explanation changed is made whole first; the others stay as they were.
  changed <- why
  changed[[5]]$verdict$url <- "/changed"
  changed[[6]][["notes"]] <- "a note"
  expect_identical(changed[[5]]$verdict$url, "/changed")
  expect_identical(changed[[6]]$notes, "a note")
  expect_identical(as.data.frame(changed)$url, replace(rep(urls, each = 3), 5L, "/changed"))
  expect_identical(changed[[4]], why[[4]])
})

test_that("explanations survive being saved and read in another session", {
  body <- "User-agent: *\nDisallow: /private\nContent-Usage: train-ai=n\n"
  why <- robots_explain(body, c("/private/a", "/b", "/private/a"))
  path <- withr::local_tempfile(fileext = ".rds")
  saveRDS(why, path)
  # The explanations share one result, saved once.
  expect_lt(file.size(path), 3000)
  back <- callr::r(function(path) {
    loadNamespace("ruleward")
    x <- readRDS(path)
    list(format = format(x), frame = as.data.frame(x), one = as.list(x[[4]]),
         alone = format(x[[7]]))
  }, list(path), libpath = .libPaths())
  expect_identical(back$format, format(why))
  expect_identical(back$frame, as.data.frame(why))
  expect_identical(back$one, as.list(why[[4]]))
  # One stub saved alone holds what it needs.
  one <- withr::local_tempfile(fileext = ".rds")
  saveRDS(why[[7]], one)
  expect_identical(format(readRDS(one)), format(why[[7]]))
  expect_identical(back$alone, format(why[[7]]))
})
