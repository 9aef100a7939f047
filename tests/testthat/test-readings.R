# The three verdict functions share one vocabulary: the same arguments, the
# same core columns, NA for "no deciding line", inputs echoed.

readings <- list(rep = rep_verdicts, yandex = yandex_verdicts, bing = bing_verdicts)
agent_of <- c(rep = "examplebot", yandex = "Yandex", bing = "bingbot")
core <- c("url", "target", "agent", "reading", "allowed", "line", "rule", "status")

test_that("every reading answers with the core columns", {
  body <- "User-agent: *\nDisallow: /private\nAllow: /private/open\n"
  urls <- c("https://h.example/private/x", "/private/open/1", "/public")
  for (reading in names(readings)) {
    out <- readings[[reading]](body, urls, agent_of[[reading]])
    expect_s3_class(out, "data.frame")
    expect_identical(names(out)[seq_along(core)], core, info = reading)
    expect_identical(out$reading, rep(reading, 3), info = reading)
    expect_identical(out$url, urls, info = reading)
    expect_identical(out$agent, rep(agent_of[[reading]], 3), info = reading)
    expect_identical(out$allowed, c(FALSE, TRUE, TRUE), info = reading)
    expect_identical(out$line, c(2L, 3L, NA), info = reading)
    expect_identical(out$rule, c("/private", "/private/open", NA), info = reading)
    expect_identical(out$status, rep("evaluated", 3), info = reading)
  }
  # The REP reading reads URLs itself; the others read their targets.
  expect_identical(yandex_verdicts(body, urls)$target, c("/private/x", "/private/open/1", "/public"))
})

test_that("rows pair bodies with URLs and ask every crawler", {
  bodies <- c(a = "User-agent: *\nDisallow: /", b = "User-agent: *\nAllow: /")
  out <- rep_verdicts(bodies, "/x", c("one", "two"))
  expect_identical(out$robots, c("a", "a", "b", "b"))
  expect_identical(out$agent, c("one", "two", "one", "two"))
  expect_identical(out$allowed, c(FALSE, FALSE, TRUE, TRUE))
  out <- bing_verdicts(unname(bodies), c("/x", "/y"))
  expect_identical(out$robots, c("1", "2"))
  expect_identical(out$url, c("/x", "/y"))
  expect_identical(nrow(yandex_verdicts(bodies[[1]], character())), 0L)
  expect_error(rep_verdicts(c("a", "b", "c"), c("/x", "/y"), "bot"),
               "`urls` must have length 1 or one per file (3), not 2.", fixed = TRUE)
})

test_that("URLs read by guess are answered alike by every reading, NA URLs say so", {
  body <- "User-agent: *\nDisallow: /x"
  for (reading in c("rep", "yandex", "bing")) {
    expect_warning(out <- readings[[reading]](body, c("no-scheme/x", NA, "https://h.example"),
                                              agent_of[[reading]]),
                   "read as host and path, so its target is \"/x\"")
    expect_identical(out$status, c("evaluated", "missing_url", "evaluated"), info = reading)
    expect_identical(out$allowed, c(FALSE, NA, TRUE), info = reading)
    expect_identical(out$target, c("/x", NA, "/"), info = reading)
  }
})

test_that("the vector shortcuts give the allowed and line columns", {
  body <- "User-agent: *\nDisallow:\nDisallow: /a"
  expect_identical(rep_allowed(body, c("/a", "/b"), "bot"), c(FALSE, TRUE))
  # A matching empty Disallow gives its line although the URL is allowed.
  expect_identical(rep_matching_line(body, c("/a", "/b"), "bot"), c(3L, 2L))
  expect_identical(rep_matching_line("", "/a", "bot"), NA_integer_)
  # The REP table says which kind of line decided, and whether any did.
  out <- rep_verdicts(body, c("/a", "/b"), "bot")
  expect_identical(out$rule_type, c("disallow", "disallow"))
  expect_identical(out$decided_by, c("rule", "rule"))
  out <- rep_verdicts("User-agent: *\nAllow: /a\n", c("/a", "/b"), "bot")
  expect_identical(out$rule_type, c("allow", "none"))
  expect_identical(out$decided_by, c("rule", "default_allow"))
})

test_that("a row without a deciding rule says \"none\" in every reading and table", {
  down <- structure(list(bytes = raw(0), source = "https://down.example", status = "unreachable"),
                    class = "robots")
  body <- "User-agent: *\nDisallow: /x\n"
  # Evaluated without a rule, not evaluated (a crawler the reading does not
  # read, no URL, a fetch outcome): no rule decided.
  v <- robots_verdicts(list(a = body, b = down), c("/y", NA), agent = "otherbot",
                       pairing = "all")
  expect_identical(unique(v$rule_type), "none")
  expect_setequal(v$status, c("evaluated", "unsupported_crawler", "missing_url", "unreachable"))
  # A target the reading cannot take, from its own routine.
  for (routine in c("yandex_explain_", "bing_explain_")) {
    for (target in c("/y", "y")) {
      expect_identical(call_routine(routine, charToRaw(body), "otherbot", target)$rule_type, "none",
                       info = paste(routine, target))
    }
  }
  for (r in list(c("yandex_rows_", "Yandex"), c("bing_rows_", "bingbot"))) {
    rows <- call_routine(r[[1]], list(charToRaw(body)), 1L, r[[2]], "y", FALSE)
    expect_identical(c(rows$status, rows$rule_type), c("invalid_request_target", "none"))
  }
  expect_identical(bing_verdicts(body, "/y", "otherbot")$rule_type, "none")
})

test_that("bytes are read exactly, whatever the string's encoding", {
  latin1 <- "User-agent: *\nDisallow: /caf\xe9\n"
  Encoding(latin1) <- "latin1"
  raw_body <- charToRaw(latin1)
  expect_identical(rep_verdicts(latin1, "/caf%E9", "bot"), rep_verdicts(raw_body, "/caf%E9", "bot"))
  expect_false(rep_allowed(raw_body, "/caf%E9", "bot"))
  out <- yandex_verdicts(raw_body, list(charToRaw("/caf\xe9")), raw = TRUE)
  expect_false(out$allowed)
  expect_identical(out$rule_raw, list(charToRaw("/caf\xe9")))
  expect_identical(out$rule, NA_character_)
  # A NUL byte, which no R string can hold, in a body given as raw.
  nul <- c(charToRaw("User-agent: *\nDisallow: /a"), as.raw(0), charToRaw("b\nDisallow: /c\n"))
  expect_identical(rep_allowed(nul, c("/a", "/c"), "bot"), c(FALSE, FALSE))
})

test_that("fetch outcomes decide every URL", {
  gone <- structure(list(bytes = raw(0), source = "https://gone.example", status = "unavailable"),
                    class = "robots")
  down <- structure(list(bytes = raw(0), source = "https://down.example", status = "unreachable"),
                    class = "robots")
  for (reading in names(readings)) {
    out <- readings[[reading]](list(gone, down), "/x", agent_of[[reading]], pairing = "each")
    expect_identical(out$robots, c("https://gone.example", "https://down.example"))
    expect_identical(out$allowed, c(TRUE, FALSE), info = reading)
    expect_identical(out$status, c("unavailable", "unreachable"), info = reading)
    expect_identical(out$line, c(NA_integer_, NA_integer_), info = reading)
  }
})

test_that("a site whose archive holds no answer is not evaluated", {
  lost <- structure(list(bytes = raw(0), source = "https://lost.example/robots.txt",
                         status = "redirect_unresolved"), class = "robots")
  gone <- structure(list(bytes = raw(0), source = "https://gone.example/robots.txt",
                         status = "unavailable"), class = "robots")
  urls <- c("https://lost.example/a", "https://gone.example/a")
  for (reading in names(readings)) {
    out <- readings[[reading]](list(lost, gone), urls, agent_of[[reading]])
    expect_identical(out$status, c("redirect_unresolved", "unavailable"), info = reading)
    expect_identical(out$allowed, c(NA, TRUE), info = reading)
  }
  expect_identical(rep_explain(lost, urls[1], "bot")$verdict$allowed, NA)
})

test_that("mistaken bodies are refused with a way out", {
  expect_error(rep_verdicts(c("User-agent: *", "Disallow: /"), "/", "bot"), "one body")
  expect_error(yandex_verdicts(list("ok", 1), "/"), "`robots[[2]]` must be a body", fixed = TRUE)
  expect_error(bing_verdicts(NA_character_, "/"), "`robots` must not contain NA")
  expect_error(rep_verdicts("User-agent: *", 1, "bot"), "`urls` must be a character vector")
  expect_error(rep_verdicts("User-agent: *", "/", character()), "`agent` must name at least one")
  expect_error(bing_verdicts("", "/", raw = NA), "`raw` must be TRUE or FALSE")
})

test_that("directive listings keep unknown keys, for one body or several", {
  out <- rep_directives("User-agent: *\nCrawl-delay: 5\nHost: h.example\nDisallow /x")
  expect_identical(out$type, c("user-agent", "unknown", "unknown", "disallow"))
  expect_identical(out$key, c("User-agent", "Crawl-delay", "Host", "Disallow"))
  expect_identical(out$value, c("*", "5", "h.example", "/x"))
  two <- rep_directives(list(a = "Sitemap: s", b = charToRaw("Allow: /")))
  expect_identical(two$robots, c("a", "b"))
  expect_identical(two$type, c("sitemap", "allow"))
  val <- rep_validate(c("x", "y\nz"))
  expect_identical(val$robots, c("1", "2", "2"))
  expect_identical(val$line, c(1L, 1L, 2L))
})

test_that("tables of the three readings stack, and the long form is that stack", {
  body <- "User-agent: *\nDisallow: /private\n\nUser-agent: bingbot\nDisallow: /\n"
  urls <- c("https://h.example/private/1", "/public")
  agents <- c("bingbot", "Yandex", "GPTBot")
  parts <- lapply(names(readings), function(r) readings[[r]](body, urls, agents))
  stacked <- do.call(rbind, lapply(parts, function(p) p[core]))
  long <- robots_verdicts(body, urls, agents)
  expect_identical(names(long)[seq_along(core)], core)
  # Ordered by URL, then crawler, then reading.
  expect_identical(long$reading, rep(c("rep", "yandex", "bing"), 6))
  key <- function(x) order(x$url, x$agent, match(x$reading, names(readings)))
  expect_equal(long[key(long), core], stacked[key(stacked), core], ignore_attr = TRUE)
  # One word for a crawler a reading does not read for.
  unsupported <- long$status[long$agent == "GPTBot" & long$reading != "rep"]
  expect_identical(unique(unsupported), "unsupported_crawler")
  expect_identical(robots_verdicts(body, urls, "Yandex", readings = "yandex")[core],
                   yandex_verdicts(body, urls)[core])
  expect_error(robots_verdicts(body, urls, readings = "other"), "`readings` must name readings")
})

test_that("URLs are answered by their own site's file", {
  files <- c("https://a.example" = "User-agent: *\nDisallow: /private\n",
             "https://b.example:8443" = "User-agent: *\nDisallow: /\n")
  urls <- c("https://a.example/private/1", "https://B.EXAMPLE:8443/page",
            "https://c.example/x", "https://a.example/open", "/path", NA)
  for (reading in names(readings)) {
    out <- readings[[reading]](files, urls, agent_of[[reading]])
    expect_identical(out$robots, c("https://a.example", "https://b.example:8443", NA,
                                   "https://a.example", NA, NA), info = reading)
    expect_identical(out$allowed, c(FALSE, FALSE, NA, TRUE, NA, NA), info = reading)
    expect_identical(out$status[3:6], c("no_robots_file", "evaluated", "no_robots_file",
                                        "missing_url"), info = reading)
  }
  # The pattern of one file per URL, picked by origin, gives the same answers
  # as the set of files.
  per_url <- as.list(files)[c(1, 2, 1)]
  names(per_url) <- names(files)[c(1, 2, 1)]
  expect_identical(rep_verdicts(per_url, urls[c(1, 2, 4)])$allowed, c(FALSE, FALSE, TRUE))
  # The comparison pairs the same way: one row per URL, not per file x URL.
  cmp <- robots_compare(files, urls[1:4])
  expect_identical(nrow(cmp), 4L)
  expect_identical(cmp$rep_allowed, c(FALSE, FALSE, NA, TRUE))
  expect_identical(cmp$bing_status[3], "no_robots_file")
  # Every file about every URL only when asked for.
  all <- rep_verdicts(files, urls[c(1, 4)], pairing = "all")
  expect_identical(all$robots, rep(names(files), each = 2))
  expect_identical(all$allowed, c(FALSE, TRUE, FALSE, FALSE))
  expect_identical(nrow(robots_compare(files, urls[c(1, 4)], pairing = "all")), 4L)
  # Files that do not know their site are paired element by element.
  expect_identical(rep_verdicts(unname(files), urls[c(1, 4)])$allowed, c(FALSE, FALSE))
  expect_error(rep_verdicts(unname(files), urls[1], pairing = "site"), "does not know its site")
  expect_error(rep_verdicts(files, urls, pairing = "pairs"), "`pairing` must be one of")
  # A fetched file knows its site by the URL it came from.
  fetched <- structure(list(bytes = charToRaw("User-agent: *\nDisallow: /\n"),
                            source = "https://d.example/robots.txt", status = "ok"),
                       class = "robots")
  out <- rep_verdicts(list(fetched, fetched), c("https://d.example/1", "https://e.example/1"))
  expect_identical(out$status, c("evaluated", "no_robots_file"))
})

test_that("the REP reading compares URLs percent-encoded, as the patterns are", {
  body <- "User-agent: *\nDisallow: /caf\u00e9\nDisallow: /a%2fb\nAllow: /caf\u00e9/open\n"
  urls <- c("https://x.example/caf\u00e9/1", "/caf%C3%A9/1", "/caf%c3%a9/1", "/cafe/1",
            "/caf\u00e9/open", "/a%2Fb", "/a%2fb", "/a/b", "/caf%c3")
  expected <- c(FALSE, FALSE, FALSE, TRUE, TRUE, FALSE, FALSE, TRUE, TRUE)
  expect_identical(rep_allowed(body, urls), expected)
  expect_identical(rep_verdicts(body, urls[1])$rule, "/caf%C3%A9")
  # Bytes given raw, and a Latin-1 URL, are encoded the same way.
  expect_identical(rep_allowed(body, lapply(urls, charToRaw)), expected)
  latin1 <- "User-agent: *\nDisallow: /caf\xe9\n"
  expect_false(rep_allowed(latin1, list(charToRaw("/caf\xe9"))))
  expect_false(rep_allowed(latin1, "/caf%e9"))
  # The explanation matches what the verdict matched.
  why <- rep_explain(body, "/caf%c3%a9/1", "bot")
  expect_identical(why$verdict$target, "/caf%C3%A9/1")
  expect_false(why$verdict$allowed)
  # The three readings now agree on a non-ASCII URL.
  cmp <- robots_compare(body, "https://x.example/caf\u00e9/1")
  expect_identical(c(cmp$rep_allowed, cmp$yandex_allowed, cmp$bing_allowed), c(FALSE, FALSE, FALSE))
})

test_that("a crawler name that is not a product token is answered with a warning", {
  body <- "User-agent: GPTBot\nDisallow: /\n"
  expect_warning(out <- rep_verdicts(body, "/x", "GPTBot/1.0"), "\"GPTBot/1.0\" \\(use \"GPTBot\"\\)")
  expect_true(out$allowed)  # only the * rules apply, and there are none
  ua <- "Mozilla/5.0 (compatible; GPTBot/1.2; +https://openai.com/gptbot)"
  for (reading in names(readings)) {
    expect_warning(readings[[reading]](body, "/x", ua), "(use \"GPTBot\")", fixed = TRUE)
  }
  expect_warning(robots_verdicts(body, "/x", c("GPTBot", "my bot", "")), "names that are not")
  expect_warning(robots_compare(body, "/x", c(rep = "GPTBot/1")), "`agent`")
  expect_warning(robots_survey(data.frame(site = "a", body = body), agent = "GPTBot/1.0",
                               readings = "rep"), "(use \"GPTBot\")", fixed = TRUE)
  expect_no_warning(rep_verdicts(body, "/x", c("GPTBot", "*", "ia_archiver", "MJ12bot", "Applebot-Extended")))
  expect_false(rep_verdicts(body, "/x", "GPTBot")$allowed)
})

test_that("equal bodies are parsed once, however they are given", {
  body <- charToRaw("User-agent: *\nDisallow: /a\n")
  other <- c(charToRaw("User-agent: *\nDisallow: /"), as.raw(0), charToRaw("b\n"))
  bodies <- list(body, other, body, as.raw(as.integer(body)), other)
  firsts <- call_routine("distinct_bodies_", bodies)
  expect_identical(firsts, c(1L, 2L, 1L, 1L, 2L))
  expect_identical(call_routine("distinct_bodies_", list()), integer())
  expect_error(call_routine("distinct_bodies_", list(body, "x")), "`bodies[[2]]` must be a raw vector, not character.",
               fixed = TRUE)
  urls <- c("/a", "/a", "/b", "/a", "/b")
  one_by_one <- vapply(seq_along(bodies), function(i) rep_allowed(bodies[[i]], urls[i]), NA)
  expect_identical(rep_allowed(bodies, urls), one_by_one)
})

test_that("sites are found in URLs as url_origin() finds them", {
  valid <- c("https://a.example", "HTTP://A.Example:80/x", "https://a.example:443", "http://a.example:8080/p?q",
             "https://user:pw@a.example:0080/", "http://[::1]:8000/x", "https://[2001:DB8::1]/",
             " https://a.example/ ", "https://caf\u00e9.example/", "https://a.example:/x",
             "http://a.example:00000/")
  expect_identical(call_routine("url_origins_", valid, FALSE), url_origin(valid))
  invalid <- c("/path", "a.example/x", "ftp://a.example", "mailto:a@b", "https://", "https://a b/",
               "https://a.example:99999/", "https://[zz]/", "https://a:b:c/", NA)
  expect_identical(call_routine("url_origins_", invalid, FALSE), rep(NA_character_, length(invalid)))
  # Bare host names are read under https where asked.
  expect_identical(call_routine("url_origins_", c("A.example/x", "a.example:8443"), TRUE),
                   url_origin(c("A.example/x", "a.example:8443")))
})

test_that("each reading is described alike, and its crawlers are those its engine evaluates", {
  fields <- lapply(ruleward:::readings, names)
  for (r in names(fields)) expect_identical(fields[[r]], fields[["rep"]], info = r)
  body <- "User-agent: *\nDisallow: /x\n"
  names <- c("Yandex", "YANDEX", "YandexAdditionalBot", "bingbot", "AdIdxBot", "Yandex/1.0",
             "otherbot")
  for (r in ruleward:::reading_names) {
    crawlers <- ruleward:::reading_crawlers(r)
    expect_identical(ruleward:::reading_crawlers(r), crawlers)
    status <- suppressWarnings(robots_verdicts(body, "/x", names, readings = r))$status
    evaluated <- if (is.null(crawlers)) rep(TRUE, length(names)) else
      tolower(names) %in% tolower(crawlers)
    expect_identical(status == "evaluated", evaluated, info = r)
    # The crawlers offered by name are the reading's own, so each is evaluated.
    if (!is.null(crawlers)) {
      expect_true(all(robots_verdicts(body, "/x", crawlers, readings = r)$status == "evaluated"))
    }
  }
  expect_null(ruleward:::reading_crawlers("rep"))
  expect_identical(ruleward:::reading_crawlers("yandex"), c("Yandex", "YandexAdditionalBot"))
  expect_identical(ruleward:::reading_crawlers("bing"), c("bingbot", "adidxbot"))
  expect_error(call_routine("reading_crawlers_", "other"),
               "`reading` must be \"rep\", \"yandex\" or \"bing\".", fixed = TRUE)
})
