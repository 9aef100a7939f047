# The tester page's logic: the draft's bytes, the questions, the verdict
# table, and the server driven through shiny::testServer() (the page itself
# is driven in a browser in test-app-browser.R).

skip_if_not_installed("shiny")

draft_source <- ruleward:::draft_source
draft_bytes <- ruleward:::draft_bytes
app_verdicts <- ruleward:::app_verdicts

bom <- bytes(0xef, 0xbb, 0xbf)
text_bytes <- function(...) charToRaw(paste0(...))

test_that("a file's bytes come back unchanged while the editor holds its text", {
  cases <- list(
    lf = text_bytes("User-agent: *\nDisallow: /x\n"),
    crlf = text_bytes("User-agent: *\r\nDisallow: /x\r\n"),
    bom_crlf = c(bom, text_bytes("User-agent: *\r\nDisallow: /x\r\n")),
    latin1 = c(text_bytes("User-agent: *\nDisallow: /caf"), bytes(0xe9), text_bytes("\n")),
    lone_cr = text_bytes("User-agent: *\rDisallow: /x\r"),
    mixed = text_bytes("User-agent: *\r\nDisallow: /x\nAllow: /y\r"),
    no_final_break = text_bytes("Disallow: /x"),
    empty = raw(0),
    nul = c(text_bytes("Disallow: /x\n"), bytes(0), text_bytes("\n"))
  )
  for (name in names(cases)) {
    src <- draft_source(cases[[name]], "a test")
    # The text as a browser's text area would send it back (line feeds).
    shown <- src$form$text
    expect_identical(draft_bytes(shown, src), cases[[name]], info = name)
    expect_identical(draft_bytes(gsub("\n", "\r\n", shown), src), cases[[name]], info = name)
    expect_identical(draft_bytes(NULL, src), cases[[name]], info = name)
    expect_false(grepl("\r", shown), info = name)
  }
  expect_identical(draft_source(cases$latin1, "x")$form$encoding, "latin1")
  expect_identical(draft_source(cases$latin1, "x")$form$text,
                   "User-agent: *\nDisallow: /caf\u00e9\n")
  expect_true(draft_source(cases$nul, "x")$form$binary)
  expect_false(draft_source(cases$latin1, "x")$form$binary)
})

test_that("an edited draft keeps the file's line ends, byte-order mark and encoding", {
  edit <- function(original, text) draft_bytes(text, draft_source(original, "a test"))
  crlf <- text_bytes("User-agent: *\r\nDisallow: /x\r\n")
  expect_identical(edit(crlf, "User-agent: *\nDisallow: /y\n"),
                   text_bytes("User-agent: *\r\nDisallow: /y\r\n"))
  expect_identical(edit(c(bom, crlf), "Disallow: /y\n"), c(bom, text_bytes("Disallow: /y\r\n")))
  latin1 <- c(text_bytes("Disallow: /caf"), bytes(0xe9), text_bytes("\n"))
  expect_identical(edit(latin1, "Disallow: /caf\u00e9s\n"),
                   c(text_bytes("Disallow: /caf"), bytes(0xe9), text_bytes("s\n")))
  # A character Latin-1 has no byte for: the draft becomes UTF-8.
  expect_identical(edit(latin1, "Disallow: /\u20ac\n"), text_bytes("Disallow: /\u20ac\n"))
  # Text typed without a file: UTF-8 with line feeds.
  expect_identical(draft_bytes("Disallow: /\u00e9\r\n", NULL), text_bytes("Disallow: /\u00e9\n"))
  expect_identical(ruleward:::encode_draft("a\nb\n", list(eol = "\r\n", bom = TRUE,
                                                          encoding = "UTF-8")),
                   c(bom, text_bytes("a\r\nb\r\n")))
})

test_that("URLs and crawler names are read from the page's fields", {
  u <- ruleward:::app_urls("  https://a.example/x \r\n\n/y\r\n\t\n/z", limit = 2L)
  expect_identical(u$urls, c("https://a.example/x", "/y"))
  expect_identical(u$total, 3L)
  expect_identical(ruleward:::app_urls(NULL)$total, 0L)

  a <- ruleward:::app_agents(list(c("Yandex", "bingbot"), NULL, "GPTBot"),
                             "GPTBot, my bot,\nExampleBot/1.0,, Yandex ")
  expect_identical(a$names, c("Yandex", "bingbot", "GPTBot", "my bot", "ExampleBot/1.0"))
  expect_identical(a$not_tokens, c("my bot", "ExampleBot/1.0"))
  expect_identical(ruleward:::app_agents(list(), "a, b, c", limit = 2L)[c("names", "total")],
                   list(names = c("a", "b"), total = 3L))
  expect_identical(ruleward:::app_agents(list(), "")$total, 0L)
})

test_that("the verdict table holds each reading's own answer; agree counts the readings that evaluated", {
  path <- system.file("extdata", "three-readings.txt", package = "ruleward")
  site <- robots_read(path)
  urls <- c("https://example.org/search/help", "/private/a", "/drafts/x", "no-target")
  agents <- c("Yandex", "bingbot", "adidxbot", "GPTBot")
  v <- app_verdicts(site$bytes, urls, agents)
  expect_named(v, c("url", "target", "agent", "reading", "allowed", "line", "rule", "status",
                    "agree"))
  expect_match(attr(v, "notes"), "^The URLs hold 1 input without a scheme .*\"no-target\"")
  want <- suppressWarnings(robots_verdicts(site, urls, agents, pairing = "each"))
  for (column in c("url", "agent", "reading", "allowed", "line", "rule", "status")) {
    expect_identical(v[[column]], want[[column]], info = column)
  }
  # Agreement per (URL, crawler) among the readings that evaluated it.
  key <- paste(v$url, v$agent)
  for (k in unique(key)) {
    mine <- key == k & v$status != "unsupported_crawler"
    given <- v$allowed[mine]
    given <- given[!is.na(given)]
    want <- if (length(given) < 2L) NA else length(unique(given)) == 1L
    expect_identical(unique(v$agree[key == k]), want, info = k)
  }
  expect_true(any(v$agree %in% FALSE))
  expect_identical(nrow(app_verdicts(site$bytes, character(), agents)), 0L)
  expect_identical(nrow(app_verdicts(site$bytes, urls[1:3], character())), 0L)

  # A fetch outcome stands for the body in every reading, as the outcome
  # table says.
  for (status in c("unreachable", "unavailable")) {
    gone <- structure(list(bytes = raw(0), source = "x", status = status), class = "robots")
    out <- app_verdicts(gone, "/a", c("Yandex", "bingbot"))
    effect <- ruleward:::outcome_rows(status)
    expect_true(all(out$allowed == (effect == "allow_all"), na.rm = TRUE), info = status)
    expect_true(all(out$status[!is.na(out$allowed)] == status), info = status)
  }
})

test_that("rows of crawlers a reading does not read are folded into one note; the filters", {
  body <- "User-agent: *\nDisallow: /private\n\nUser-agent: Yandex\nAllow: /\n"
  v <- app_verdicts(body, c("/private/a", "/public"), c("Yandex", "adidxbot", "GPTBot"))
  shown <- ruleward:::app_table(v)
  expect_false(any(shown$status == "unsupported_crawler"))
  expect_identical(nrow(shown), nrow(v) - sum(v$status == "unsupported_crawler"))
  note <- ruleward:::fold_note(v)
  expect_match(note, "^Not shown: 8 rows\\. The Yandex reading reads robots.txt only for Yandex and YandexAdditionalBot, so it has no verdict for adidxbot and GPTBot; the Bing reading .* for Yandex and GPTBot\\.$")
  expect_null(ruleward:::fold_note(v[v$status != "unsupported_crawler", ]))

  cases <- list(
    list(args = list(agent = "adidxbot"), rows = 4L, check = quote(all(t$agent == "adidxbot"))),
    list(args = list(reading = "bing"), rows = 2L, check = quote(all(t$reading == "bing"))),
    list(args = list(verdict = "disallowed"), rows = 2L, check = quote(all(!t$allowed))),
    list(args = list(verdict = "allowed"), rows = 8L, check = quote(all(t$allowed))),
    list(args = list(verdict = "none"), rows = 0L, check = TRUE),
    # adidxbot: REP falls back to the * group, Bing never does.
    list(args = list(disagree = TRUE), rows = 2L,
         check = quote(identical(t$reading, c("rep", "bing")) && all(t$url == "/private/a"))),
    list(args = list(agent = "GPTBot", verdict = "allowed"), rows = 1L,
         check = quote(identical(t$url, "/public")))
  )
  for (case in cases) {
    t <- do.call(ruleward:::app_table, c(list(v), case$args))
    info <- paste(names(case$args), unlist(case$args), collapse = " ")
    expect_identical(nrow(t), case$rows, info = info)
    expect_true(eval(case$check), info = info)
  }
  # The live file's verdicts stand beside the draft's.
  live <- app_verdicts(structure(list(bytes = raw(0), source = "x", status = "unreachable"),
                                 class = "robots"), c("/private/a", "/public"),
                       c("Yandex", "adidxbot", "GPTBot"))
  both <- ruleward:::app_table(v, live)
  expect_true(all(both$live %in% FALSE))
  expect_true(all(both$live_status == "unreachable"))
})

test_that("draft against live lists exactly the verdicts that change", {
  urls <- c("/a", "/b", "/c")
  live <- app_verdicts(text_bytes("User-agent: *\nDisallow: /a\n"), urls, "bingbot")
  draft <- app_verdicts(text_bytes("User-agent: *\nDisallow: /b\n"), urls, "bingbot")
  ch <- ruleward:::app_changes(draft, live)
  expect_identical(unique(ch$url), c("/a", "/b"))
  expect_identical(ch$reading, c("rep", "bing", "rep", "bing"))
  expect_identical(ch$live_allowed, c(FALSE, FALSE, TRUE, TRUE))
  expect_identical(ch$draft_line, c(NA, NA, 2L, 2L))
  expect_identical(nrow(ruleward:::app_changes(live, live)), 0L)
})

test_that("diagnostics say why, per reading, in plain words", {
  body <- c(bom, text_bytes("User-agent: *\nDissallow: /tmp\nDisallow: *.pdf\nDisallow: private\n",
                            "Sitemap: /sitemap.xml\nNoindex: /x\nDisallow /y\n",
                            "Sitemap: https://a.example/s.xml\n"))
  d <- ruleward:::app_diagnostics(body)
  expect_named(d, c("line", "reading", "code", "severity", "what"))
  expect_identical(d$line, sort(d$line))
  find <- function(reading, line) d$what[d$reading == reading & d$line == line]
  # The byte-order mark is named in every reading that stumbles on it.
  expect_match(find("rep", 1L), "byte-order mark .*EF BB BF.*skips it")
  expect_match(find("yandex", 1L), "byte-order mark .*Yandex reading takes as part of the field name.*\"User-agent\"")
  expect_match(find("bing", 1L), "byte-order mark .*Bing reading takes as part of the field name")
  rep_rows <- d[d$reading == "rep", ]
  expect_identical(rep_rows$code, c("bom", "is_typo", "rule_star_start", "rule_no_slash",
                                    "sitemap_relative", "unused_field", "missing_colon"))
  expect_identical(rep_rows$line, c(1L, 2L, 3L, 4L, 5L, 6L, 7L))
  expect_match(find("rep", 3L), "begins with \"\\*\", not \"/\".*Bing reading leaves it out; write \"/\\*.pdf\"")
  expect_match(find("rep", 4L), "never matches; write \"/private\"")
  expect_match(find("rep", 5L), "full URL .*\"/sitemap.xml\"")
  expect_match(find("rep", 6L), "no reading uses the field \"Noindex\"")
  expect_identical(length(find("rep", 8L)), 0L)
  # One list: the page shows the rows of robots_diagnostics(), each with
  # words (the REP reading's in the same words).
  other <- robots_diagnostics(body)
  expect_setequal(paste(d$reading, d$line, d$code), paste(other$reading, other$line, other$code))
  expect_identical(nrow(d), nrow(other))
  expect_identical(d$what[d$reading == "rep"], other$message[other$reading == "rep"])
  expect_false(any(is.na(d$what) | !nzchar(d$what)))
  # Crawl-delay is read by the Bing reading: not a field no reading uses.
  expect_false(any(ruleward:::app_diagnostics(text_bytes("User-agent: *\nCrawl-delay: 2\n"))$code ==
                     "unused_field"))
  expect_identical(nrow(ruleward:::app_diagnostics(raw(0))), 0L)
})

test_that("the answer for one URL says why in each reading", {
  body <- "User-agent: *\nDisallow: /private\nDisallow: /p\n\nUser-agent: Yandex\nAllow: /\n"
  bytes <- charToRaw(body)
  why <- function(url, agent) {
    ex <- ruleward:::app_answer(body, url, agent)
    vapply(c("rep", "yandex", "bing"), function(r) ruleward:::answer_why(ex[[r]], bytes), "")
  }
  w <- why("https://a.example/private/x", "adidxbot")
  expect_match(w[["rep"]], "^The longest matching pattern decides: \"/private\" is a pattern of 8 characters; 1 other rule also matches, shorter\\.$")
  expect_identical(w[["yandex"]], "The Yandex reading reads robots.txt only for Yandex and YandexAdditionalBot.")
  # The Bing reading skips * for adidxbot, and says so.
  expect_match(w[["bing"]], "^No group names adidxbot, and the Bing reading never reads the \\* group \\(line 1\\) for adidxbot")
  w <- why("/private/x", "bingbot")
  expect_match(w[["bing"]], "^The longest matching pattern decides")
  expect_false(ruleward:::skips_star("bing", "bingbot"))
  expect_true(ruleward:::skips_star("bing", "adidxbot"))
  w <- ruleward:::answer_why(ruleward:::app_answer("User-agent: a\nDisallow: /\n", "/x", "bingbot")$bing,
                             charToRaw("User-agent: a\nDisallow: /\n"))
  expect_identical(w, "No group names bingbot and there is no * group: the URL is allowed.")
  # An outcome is its own reason.
  gone <- structure(list(bytes = raw(0), source = "x", status = "unreachable"), class = "robots")
  w <- ruleward:::answer_why(ruleward:::app_answer(gone, "/x", "bingbot")$rep, raw(0))
  expect_identical(w, paste0(ruleward:::upper_first(ruleward:::outcome_meaning("unreachable")), "."))
  expect_null(ruleward:::app_answer(body, " ", "bingbot"))

  # The editor's marks: the deciding line of each reading that numbers
  # lines as the editor does.
  ex <- ruleward:::app_answer(body, "/private/x", "bingbot")
  marks <- ruleward:::editor_marks(ex)
  kinds <- stats::setNames(vapply(marks, `[[`, "", "kind"), vapply(marks, `[[`, 0L, "line"))
  expect_identical(kinds[["2"]], "decides")
  expect_identical(kinds[["3"]], "match")
  expect_identical(kinds[["1"]], "group")
  expect_match(marks[[2]]$note, "decides \\(REP\\).*decides \\(Bing\\)")
})

test_that("the live file's outcome is shown as the outcome table says", {
  html <- function(...) as.character(ruleward:::html_fetch(list(), ruleward:::new_robots(...)))
  for (status in c("unavailable", "unreachable")) {
    out <- html(raw(0), "https://a.example/robots.txt", status, 503L, "https://a.example/robots.txt")
    expect_match(out, sprintf("rw-outcome\">%s<", status), info = status)
    expect_match(out, ruleward:::outcome_meaning(status), fixed = TRUE, info = status)
    expect_false(grepl("use_live", out), info = status)
  }
  out <- html(raw(0), "s", "unreachable", 429L, "s", error = "too many requests (HTTP 429)")
  expect_match(out, "HTTP 429, too many requests")
  out <- html(charToRaw("Disallow: /"), "s", "ok", 200L, "s", truncated = TRUE)
  expect_match(out, "cut at 11 bytes: rules past the cut are not read")
  out <- html(charToRaw("<html>"), "s", "ok", 200L, "s", html = TRUE)
  expect_match(out, "looks like an HTML page")
  expect_match(out, "use_live")
  ask <- ruleward:::html_fetch(list(ask = list(url = "https://b.example/robots.txt"),
                                    from = "https://a.example/robots.txt"), NULL)
  expect_match(as.character(ask), "redirects to https://b.example/robots.txt, on another site: not followed.*follow_redirect")
})

test_that("the page's address carries bytes exactly, and refuses what it would not make", {
  for (b in list(raw(0), c(bom, text_bytes("a\r\n")), bytes(0, 0xe9, 0xff, 0x0a),
                 as.raw(sample(0:255, 5000, TRUE)))) {
    packed <- ruleward:::pack_bytes(b)
    expect_match(packed, "^[A-Za-z0-9_-]*$")
    expect_identical(ruleward:::unpack_bytes(packed), b)
  }
  unpack <- ruleward:::unpack_bytes
  expect_null(unpack("not packed"))
  expect_null(unpack(ruleward:::pack_bytes(text_bytes("x")) |> substr(1L, 10L)))
  expect_null(unpack(NA_character_))
  # More than an address holds is not even decoded; data that unpacks past
  # the upload limit is refused after unpacking only that far.
  expect_null(unpack(strrep("A", 8001L)))
  bomb <- ruleward:::pack_bytes(raw(40e6))
  expect_gt(nchar(bomb), 8000L)
  expect_null(unpack(bomb))
  expect_null(unpack(bomb, packed_limit = 1e6))
  expect_identical(length(unpack(bomb, packed_limit = 1e6, limit = 50e6)), 40000000L)

  restore <- ruleward:::restore_values
  r <- restore(list(urls = ruleward:::pack_bytes(text_bytes("/a\n", "/b\u00e9")),
                    draft = ruleward:::pack_bytes(text_bytes("Disallow: /\n")), origin = "upload"))
  expect_identical(r$urls, "/a\n/b\u00e9")
  expect_identical(r$draft, text_bytes("Disallow: /\n"))
  expect_length(r$notes, 0L)
  r <- restore(list(urls = ruleward:::pack_bytes(c(text_bytes("/a"), bytes(0), text_bytes("/b")))))
  expect_null(r$urls)
  expect_match(r$notes, "NUL byte")
  r <- restore(list(urls = ruleward:::pack_bytes(bytes(0xff, 0xfe)), draft = bomb))
  expect_null(r$urls)
  expect_null(r$draft)
  expect_match(r$notes, "draft could not be read", all = FALSE)
  expect_match(r$notes, "not UTF-8", all = FALSE)
  expect_identical(restore(list(origin = c("a", "b")))$origin, "draft")
})

test_that("the address keeps the draft when it fits and says so when it does not", {
  small <- ruleward:::bookmark_values(text_bytes("Disallow: /x\n"), "/x\n/y", "upload a.txt")
  expect_null(small$note)
  expect_named(small$values, c("urls", "draft", "origin"))
  expect_identical(ruleward:::unpack_bytes(small$values$draft), text_bytes("Disallow: /x\n"))
  expect_identical(rawToChar(ruleward:::unpack_bytes(small$values$urls)), "/x\n/y")
  # Random bytes do not compress: 20,000 of them cannot fit.
  big <- as.raw(sample(0:255, 20000, TRUE))
  out <- ruleward:::bookmark_values(big, "/x", "upload b.txt")
  expect_named(out$values, "urls")
  expect_match(out$note, "^The draft \\(20,000 bytes\\) is too big.* not it\\. Download")
  # Too many URLs, a small draft: the draft stays.
  many <- paste(vapply(1:2000, function(i) paste(sample(letters, 20, TRUE), collapse = ""), ""),
                collapse = "\n")
  out <- ruleward:::bookmark_values(text_bytes("Disallow: /x\n"), many, "a")
  expect_named(out$values, c("draft", "origin"))
  expect_match(out$note, "^The URLs are too big .* not it\\.$")
  out <- ruleward:::bookmark_values(big, many, "a")
  expect_length(out$values, 0L)
  expect_match(out$note, "^The draft \\(20,000 bytes\\) and the URLs are too big.* not them\\.")
})

test_that("the page answers only its own origin, as the exact host and port it serves", {
  refuse <- ruleward:::origin_refusal
  cases <- list(
    # host header, Origin, listening on, allowed_hosts, refused?
    list("127.0.0.1:8811", "http://127.0.0.1:8811", "127.0.0.1", NULL, FALSE),
    list("localhost:8811", "http://localhost:8811", "127.0.0.1", NULL, FALSE),
    list("LocalHost:8811", "http://localhost:8811", "127.0.0.1", NULL, FALSE),
    list("127.0.0.1:8811", NULL, "127.0.0.1", NULL, FALSE),
    list(NULL, NULL, "127.0.0.1", NULL, FALSE),
    list("127.0.0.1:8811", "http://127.0.0.1:9999", "127.0.0.1", NULL, TRUE),
    list("127.0.0.1:8811", "http://localhost:8811", "127.0.0.1", NULL, TRUE),
    list("127.0.0.1:8811", "https://evil.example", "127.0.0.1", NULL, TRUE),
    list("127.0.0.1:8811", "null", "127.0.0.1", NULL, TRUE),
    list("127.0.0.1:8811", "ftp://127.0.0.1:8811", "127.0.0.1", NULL, TRUE),
    # Another port of this machine, named in Host and Origin alike.
    list("127.0.0.1:9999", "http://127.0.0.1:9999", "127.0.0.1", NULL, TRUE),
    # Foreign names pointed at the loopback address, some looking local.
    list("evil.example:8811", "http://evil.example:8811", "127.0.0.1", NULL, TRUE),
    list("127.attacker.example:8811", "http://127.attacker.example:8811", "127.0.0.1", NULL,
         TRUE),
    list("127.0.0.1.attacker.example:8811", NULL, "127.0.0.1", NULL, TRUE),
    list("localhost.attacker.example:8811", NULL, "127.0.0.1", NULL, TRUE),
    list("127.0.0.2:8811", "http://127.0.0.2:8811", "127.0.0.1", NULL, TRUE),
    # Another loopback address serves as itself only.
    list("127.0.0.2:8811", "http://127.0.0.2:8811", "127.0.0.2", NULL, FALSE),
    list("127.0.0.1:8811", "http://127.0.0.1:8811", "127.0.0.2", NULL, TRUE),
    list("localhost:8811", NULL, "127.0.0.2", NULL, TRUE),
    list("[::1]:8811", "http://[::1]:8811", "::1", NULL, FALSE),
    # Beyond the loopback address, only the names given.
    list("tester.lan:8811", "http://tester.lan:8811", "0.0.0.0", NULL, TRUE),
    list("tester.lan:8811", "http://tester.lan:8811", "0.0.0.0", "tester.lan", FALSE),
    list("tester.lan", "https://tester.lan", "0.0.0.0", "tester.lan", FALSE),
    list("tester.lan:9999", NULL, "0.0.0.0", "tester.lan", TRUE),
    list("tester.lan:443", "https://tester.lan:443", "0.0.0.0", "tester.lan:443", FALSE),
    list("tester.lan:8811", "http://other.lan:8811", "0.0.0.0", "tester.lan", TRUE),
    list("127.0.0.1:8811", NULL, "0.0.0.0", "tester.lan", TRUE)
  )
  for (case in cases) {
    request <- list(HTTP_HOST = case[[1]], HTTP_ORIGIN = case[[2]], SERVER_PORT = "8811")
    got <- refuse(request, case[[3]], case[[4]] %||% character())
    info <- paste(case[[1]] %||% "-", case[[2]] %||% "-", case[[3]], case[[4]] %||% "-")
    expect_identical(!is.null(got), case[[5]], info = info)
    if (case[[5]]) expect_match(got, "^robots_app\\(\\): refused", info = info)
  }

  # Listening beyond the loopback address needs the names; malformed ones are refused.
  skip_if_not_installed("shiny")
  expect_error(robots_app(host = "0.0.0.0"), "`allowed_hosts`.*tester.internal")
  expect_error(robots_app(host = "192.168.1.5"), "listens beyond")
  expect_error(robots_app(host = "0.0.0.0", allowed_hosts = "http://tester.lan/"),
               "`allowed_hosts` must hold host names")
  expect_s3_class(robots_app(host = "0.0.0.0", allowed_hosts = "tester.lan"), "shiny.appobj")
  expect_s3_class(robots_app(host = "127.0.0.2"), "shiny.appobj")
})

test_that("fetches go only to the site asked for, and not to local addresses unless allowed", {
  local <- c("127.0.0.1", "10.1.2.3", "::1", "fe80::1", "::ffff:192.168.1.1", "172.20.0.1",
             "100.64.0.1", "169.254.1.1", "0.0.0.0", "fd00::5")
  public <- c("93.184.215.14", "2001:db8::1", "172.32.0.1", "192.169.0.1")
  expect_true(all(ruleward:::is_local_address(local)))
  expect_false(any(ruleward:::is_local_address(public)))

  vet <- ruleward:::app_vet(FALSE)
  # Literal addresses and local names are refused without a request.
  for (url in c("http://127.0.0.1:8811/robots.txt", "http://localhost/robots.txt",
                "http://crlf.localhost:9/robots.txt", "http://2130706433/robots.txt",
                "http://10.0.0.1/robots.txt", "http://[::1]:8080/robots.txt")) {
    got <- vet(url, NULL)
    expect_true(isTRUE(got$local), info = url)
    expect_match(got$stop, "fetch_local = TRUE", info = url)
  }
  expect_null(ruleward:::app_vet(TRUE)("http://127.0.0.1:8811/robots.txt", NULL))
  same <- list(c("https://a.example/robots.txt", "http://a.example/robots.txt", TRUE),
               c("https://A.example/x", "https://a.example/robots.txt", TRUE),
               c("http://a.example:8080/x", "http://a.example:8080/robots.txt", TRUE),
               c("http://a.example:8081/x", "http://a.example:8080/robots.txt", FALSE),
               c("https://www.a.example/x", "https://a.example/robots.txt", FALSE),
               c("http://127.0.0.1:9/admin", "http://127.0.0.1:8811/robots.txt", FALSE))
  for (s in same) {
    expect_identical(ruleward:::same_site(s[1], s[2]), as.logical(s[3]), info = s[1])
  }
  # A redirect to another site is offered, even with local fetches allowed,
  # until it is approved.
  to <- "http://127.0.0.1:9/admin/secret?token=1"
  got <- ruleward:::app_vet(TRUE)(to, "http://127.0.0.1:8811/robots.txt")
  expect_true(got$ask)
  expect_null(ruleward:::app_vet(TRUE, to)(to, "http://127.0.0.1:8811/robots.txt"))
})

test_that("a draft over the page's limit is not read: the draft stays as it was", {
  shiny::testServer(robots_app(""), {
    body <- "User-agent: *\nDisallow: /private\n"
    session$setInputs(draft_text = body, urls_text = "/private/a\n")
    expect_identical(draft(), charToRaw(body))
    huge <- paste0(body, strrep("#", app_limits$draft))
    session$setInputs(draft_text = huge)
    expect_identical(draft(), charToRaw(body))
    expect_match(output$draft_notes$html, "over the page's limit of 10,485,760 bytes")
    session$setInputs(draft_text = sub("private", "public", body))
    expect_identical(draft(), charToRaw(sub("private", "public", body)))
    expect_false(grepl("limit", output$draft_notes$html %||% ""))
  })
})

test_that("a name that is not ASCII is looked up, and pinned, in its ASCII form", {
  skip_if_not_installed("urltools")
  hosts <- c("p\u00fcb.test" = "xn--pb-xka.test", "P\u00dcB.Test" = "xn--pb-xka.test",
             "xn--pb-xka.test" = "xn--pb-xka.test", "Site.Example" = "site.example",
             "b\u00fccher.m\u00fcnchen.example" = "xn--bcher-kva.xn--mnchen-3ya.example")
  for (h in names(hosts)) expect_identical(ruleward:::ascii_host(h), hosts[[h]], info = h)

  asked <- character()
  lookup <- function(name, ...) {
    asked <<- c(asked, name)
    if (name == "xn--pb-xka.test") "93.184.215.14" else NULL
  }
  vet <- ruleward:::app_vet(FALSE, lookup = lookup)
  got <- vet("http://p\u00fcb.test:8080/robots.txt", NULL)
  expect_identical(asked, "xn--pb-xka.test")
  expect_identical(got$options$resolve, "xn--pb-xka.test:8080:93.184.215.14")
  # A name that resolves to this machine is refused under either form.
  local <- ruleward:::app_vet(FALSE, lookup = function(name, ...) "127.0.0.1")
  expect_true(local("http://p\u00fcb.test/robots.txt", NULL)$local)
})

test_that("robots_app() checks its arguments and starts from what it is given", {
  expect_error(robots_app(urls = 1), "`urls` must be a character vector")
  expect_error(robots_app(agent = NA_character_), "`agent` must not contain NA")
  expect_error(robots_app(host = c("a", "b")), "`host` must be a single string")
  expect_error(robots_app(fetch_local = NA), "`fetch_local` must be TRUE or FALSE")
  expect_error(robots_app(list("a", "b")), "must hold one robots.txt body")
  app <- robots_app(c(text = "User-agent: *\nDisallow: /x\n"), "/x", "otherbot", port = 9999)
  expect_s3_class(app, "shiny.appobj")
  expect_identical(app$options$host, "127.0.0.1")
  expect_identical(app$options$port, 9999)
  # The presets name only crawlers the readings and the package use.
  presets <- ruleward:::app_presets()
  expect_identical(presets$own, c("Yandex", "YandexAdditionalBot", "bingbot", "adidxbot"))
})

test_that("the server answers a typed draft: the answer first, the table, the filters", {
  shiny::testServer(robots_app(""), {
    body <- "User-agent: *\nDisallow: /private\n\nUser-agent: Yandex\nAllow: /\n"
    session$setInputs(draft_text = body, urls_text = "/private/a\n/public\n",
                      agents_own = c("Yandex", "adidxbot"), agents_search = character(),
                      agents_ai = character(), agents_other = "GPTBot/1.0, my bot",
                      disagree_only = FALSE, draft_eol = "LF", draft_encoding = "UTF-8",
                      draft_bom = FALSE, filter_agent = "", filter_reading = "",
                      filter_verdict = "", test_url = "/private/a", test_agent = "adidxbot")
    expect_identical(draft(), charToRaw(body))
    want <- app_verdicts(charToRaw(body), c("/private/a", "/public"),
                         c("Yandex", "adidxbot", "GPTBot/1.0", "my bot"))
    expect_identical(results(), want)
    expect_match(output$agents_notes$html,
                 "Not a product token \\(letters, digits.*\"GPTBot/1.0\" \\(use \"GPTBot\"\\), \"my bot\" \\(use \"my\"\\)")
    # 24 rows, 12 of them folded away.
    expect_match(output$results$html, "Not shown: 12 rows")
    expect_match(output$results$html, "Rows 1\u201312 of 12")

    # The answer: adidxbot reads the * group under the REP reading, never
    # under Bing's; the Yandex reading does not read for it.
    html <- output$answer$html
    expect_match(html, "rw-reading-rep.*rw-disallowed\">Disallowed.*Line 2: .*Disallow: /private.*rw-line rw-decides\" data-line=\"2\"")
    expect_match(html, "rw-reading-yandex.*No verdict.*only for Yandex and YandexAdditionalBot")
    expect_match(html, "rw-reading-bing.*Allowed.*never reads the \\* group \\(line 1\\) for adidxbot")

    session$setInputs(disagree_only = TRUE)
    expect_true(all(shown()$agree %in% FALSE))
    expect_identical(unique(shown()$url), "/private/a")
    session$setInputs(disagree_only = FALSE, filter_agent = "Yandex", filter_verdict = "allowed")
    expect_true(all(shown()$agent == "Yandex" & shown()$allowed))
    session$setInputs(filter_agent = "", filter_verdict = "")
    session$setInputs(results_sort = list(column = "reading"))
    expect_identical(shown()$reading, sort(shown()$reading))
    session$setInputs(results_sort = list(column = "reading"))
    expect_identical(shown()$reading, sort(shown()$reading, decreasing = TRUE))

    # An edit changes the verdicts and the answer.
    session$setInputs(draft_text = sub("/private", "/public", body))
    expect_identical(results()$allowed[results()$url == "/private/a" & results()$reading == "rep"],
                     c(TRUE, TRUE, TRUE, TRUE))
    expect_true(is.na(answer()$rep$verdict$line))
    expect_match(output$draft_summary, "edited")

    # The CSV holds the rows shown, every cell that a spreadsheet would run
    # as a formula written as text.
    session$setInputs(urls_text = "=HYPERLINK(\"http://x\")\n+1+1\n@SUM(1)\n-2\n/plain",
                      agents_own = "bingbot", agents_other = "")
    # URLs the package guesses at are a note on the page, in its words.
    expect_match(output$urls_notes$html, "The URLs hold 4 inputs without a scheme")
    path <- output$download_csv
    csv <- utils::read.csv(path, stringsAsFactors = FALSE)
    expect_setequal(unique(csv$url), c("'=HYPERLINK(\"http://x\")", "'+1+1", "'@SUM(1)", "'-2",
                                        "/plain"))
    expect_false(any(grepl("^[=+@-]", unlist(csv[vapply(csv, is.character, NA)]))))
  })
})

test_that("files loaded into the server keep their bytes, and odd input is answered", {
  shiny::testServer(robots_app(""), {
    latin1 <- c(text_bytes("User-agent: *\r\nDisallow: /caf"), bytes(0xe9), text_bytes("\r\n"))
    path <- tempfile(fileext = ".txt")
    writeBin(latin1, path)
    session$setInputs(file = data.frame(name = "latin1.txt", size = length(latin1),
                                        type = "text/plain", datapath = path))
    expect_identical(draft(), latin1)
    expect_match(output$draft_summary, "Latin-1.*CR LF.*upload latin1.txt$")
    # The browser sends the text back: still the same bytes.
    session$setInputs(draft_text = source()$form$text)
    expect_identical(draft(), latin1)
    session$setInputs(draft_text = paste0(source()$form$text, "Allow: /caf\u00e9/menu\n"))
    expect_identical(draft(), c(latin1, text_bytes("Allow: /caf"), bytes(0xe9),
                                text_bytes("/menu\r\n")))
    # Converting the line ends rewrites the draft.
    session$setInputs(draft_eol = "CRLF", draft_encoding = "latin1", draft_bom = FALSE)
    session$setInputs(draft_eol = "LF")
    expect_identical(draft()[seq_len(15)], text_bytes("User-agent: *\nD"))
    expect_identical(source()$form$encoding, "latin1")

    # Not text: shown, not editable, and the readings still answer.
    png <- c(bytes(0x89), text_bytes("PNG\r\n"), bytes(0x1a, 0x0a, 0, 0, 0, 0x0d), text_bytes("IHDR"))
    writeBin(png, path)
    session$setInputs(file = data.frame(name = "x.png", size = length(png), type = "image/png",
                                        datapath = path), urls_text = "/a",
                      agents_own = "bingbot")
    expect_identical(draft(), png)
    expect_match(output$draft_notes$html, "does not look like text \\(3 NUL bytes\\)")
    expect_true(all(results()$status %in% c("evaluated", "unsupported_crawler")))

    session$setInputs(new_draft = 1)
    expect_identical(draft(), raw(0))
    expect_match(output$draft_notes$html, "The draft is empty")
    expect_true(all(results()$allowed, na.rm = TRUE))

    many <- paste0("/p/", seq_len(100000), collapse = "\n")
    session$setInputs(urls_text = many)
    expect_identical(length(urls()$urls), 20000L)
    expect_match(output$urls_notes$html, "100,000 URLs given: the first 20,000 are tested")
    expect_match(output$results$html, "of 40,000")

    session$setInputs(urls_text = "", agents_own = character())
    expect_match(output$urls_notes$html, "Give one or more URLs")
    expect_match(output$agents_notes$html, "Pick or name one or more crawlers")
    expect_match(output$results$html, "No rows")

    session$setInputs(load_example = 1, example = "messy.txt")
    expect_identical(draft(), robots_read(system.file("extdata", "messy.txt",
                                                      package = "ruleward"))$bytes)
    expect_match(output$diagnostics$html, "class=\"rw-goto\" data-line=\"[0-9]+\"")
  })
})

test_that("diagnostics are paged like the verdicts", {
  body <- paste0("User-agent: *\n", strrep("Noindex: /x\n", 3000))
  shiny::testServer(robots_app(body), {
    session$setInputs(draft_text = body)
    html <- output$diagnostics$html
    expect_match(html, "Rows 1\u201350 of 9,000")
    expect_identical(lengths(regmatches(html, gregexpr("<tr>", html))), 51L)
    session$setInputs(diagnostics_page = list(page = 3))
    expect_match(output$diagnostics$html, "Rows 101\u2013150 of 9,000")
  })
})

test_that("a fetch keeps the draft, and the live file stands beside it", {
  robots_server()
  shiny::testServer(robots_app("User-agent: *\nDisallow: /y\n", urls = "/x", fetch_local = TRUE), {
    mine <- charToRaw("User-agent: *\nDisallow: /y\n")
    session$setInputs(urls_text = "/x\n/y\n", agents_own = "bingbot", fetch_url = site("crlf"),
                      test_url = "/x", test_agent = "bingbot", fetch = 1)
    expect_identical(draft(), mine)
    expect_identical(live()$bytes, charToRaw("User-agent: *\r\nDisallow: /x\r\n"))
    expect_match(output$fetch_status$html, "rw-outcome\">ok<.*HTTP 200.*the body.{1,5}s rules decide")
    expect_match(output$answer$html, "rw-reading-rep.*Allowed.*Live file: .*Disallowed")
    expect_match(output$changes$html, "4 verdicts would change")
    expect_match(output$results$html, ">live<")
    # The live file is copied into the draft only when asked.
    session$setInputs(use_live = 1)
    expect_identical(draft(), charToRaw("User-agent: *\r\nDisallow: /x\r\n"))
    expect_match(output$changes$html, "0 verdicts would change")

    session$setInputs(draft_text = "User-agent: *\nDisallow: /y\n", fetch_url = site("status-404"),
                      fetch = 2)
    expect_match(output$fetch_status$html, "unavailable.*HTTP 404.*crawlers may access everything")
    expect_identical(unique(changes()$url), "/y")
    expect_true(all(changes()$live_allowed))

    for (code in c(503L, 429L)) {
      session$setInputs(fetch_url = site(paste0("status-", code)), fetch = 2 + code)
      expect_match(output$fetch_status$html,
                   sprintf("unreachable.*HTTP %d.*crawlers must access nothing", code), info = code)
      expect_match(output$answer$html, "Live file: .*Disallowed", info = code)
    }
    # A redirect to another site waits for the person's word.
    session$setInputs(fetch_url = site("moved"), fetch = 10)
    expect_match(output$fetch_status$html, "redirects to http://lf.localhost:[0-9]+/robots.txt, on another site: not followed")
    expect_identical(live()$status, "unreachable")
    session$setInputs(follow_redirect = 1)
    expect_identical(live()$status, "ok")
    expect_identical(live()$redirects, 1L)
    expect_identical(live()$bytes, charToRaw("User-agent: *\nDisallow: /x\n"))
    # Redirects within the site are followed.
    session$setInputs(fetch_url = site("redirect-301-2"), fetch = 11)
    expect_identical(live()$redirects, 2L)

    for (bad in c("", "ftp://files.example/", "http://")) {
      session$setInputs(fetch_url = bad, fetch = 12)
      expect_match(output$fetch_status$html, "rw-fetch rw-error", info = bad)
    }
    # Fetches left the draft as it was typed (in the line ends of the file
    # it was made from).
    expect_identical(draft(), charToRaw("User-agent: *\r\nDisallow: /y\r\n"))
  })
})

test_that("the page fetches from this machine only when started for it", {
  robots_server()
  before <- server_get("/count?name=lf")
  shiny::testServer(robots_app(""), {
    session$setInputs(fetch_url = site("lf"), fetch = 1)
    expect_match(output$fetch_status$html, "Not fetched: lf.localhost is on this machine.*fetch_local = TRUE")
    expect_null(live())
    session$setInputs(fetch_url = paste0("http://127.0.0.1:", server_port(), "/"), fetch = 2)
    expect_match(output$fetch_status$html, "Not fetched: 127.0.0.1 is on this machine")
  })
  expect_identical(server_get("/count?name=lf"), before)
})

test_that("a fetched site given to robots_app() is the live file, and its body the draft", {
  robots_server()
  shiny::testServer(robots_app(fetch(site("crlf")), "/x", "bingbot"), {
    session$setInputs(urls_text = "/x\n/y", agents_own = "bingbot")
    expect_identical(draft(), charToRaw("User-agent: *\r\nDisallow: /x\r\n"))
    expect_match(output$draft_summary, "from http://crlf.localhost:[0-9]+/robots.txt$")
    expect_match(output$changes$html, "0 verdicts would change")
  })
  # An unreachable site: nothing may be fetched, and the page says so
  # rather than that everything is allowed.
  shiny::testServer(robots_app(fetch(site("status-503")), "/x", "bingbot"), {
    session$setInputs(urls_text = "/x\n/y", agents_own = "bingbot", test_url = "/x",
                      test_agent = "bingbot")
    expect_identical(draft(), raw(0))
    expect_match(output$draft_notes$html, "The live file is unreachable")
    expect_match(output$fetch_status$html, "unreachable.*HTTP 503")
    expect_true(all(live_results()$allowed %in% FALSE))
    expect_match(output$answer$html, "Live file: .*Disallowed")
  })
})

test_that("a keystroke reads the draft once per reading, and the live file not at all", {
  body <- paste0("User-agent: *\nDisallow: /private\nNoindex: /x\n\nUser-agent: bingbot\n",
                 "Allow: /\nContent-Usage: train-ai=n\n")
  live_path <- withr::local_tempfile(fileext = ".txt")
  writeBin(charToRaw("User-agent: *\nDisallow: /public\n"), live_path)
  # The routines that read a body's bytes, by reading; a rows routine reads
  # the bodies it was not given prepared, and the readings' rows routine
  # counts for the reading it names.
  readers <- list(
    rep = c("native_rep_prepare", "native_rep_policy_compile", "native_rep_directives_raw",
            "native_rep_validation_raw", "native_collect_directives", "native_validation_parse",
            "native_rep_rows", "native_rep_usage_rows"),
    yandex = c("native_yandex_prepare", "native_yandex_rows", "native_checked_batch",
               "native_yandex_explain", "native_yandex_info"),
    bing = c("native_bing_prepare", "native_bing_rows", "native_bing_eval_batch",
             "native_bing_explain", "native_bing_info"))
  ns <- asNamespace("ruleward")
  reads <- list()
  counting <- function(name, reading) {
    real <- get(name, ns)
    force(reading)
    function(...) {
      args <- list(...)
      if (is.null(reading)) {
        reading <- args[[1L]]
        args <- args[-1L]
      }
      bodies <- if (is.list(args[[1L]])) args[[1L]] else args[1L]
      if (grepl("_rows$", name)) {
        # Bodies given with a compiled or prepared form are not read again.
        given <- args[[length(args) - if (name == "native_rep_usage_rows") 2L else 0L]]
        if (is.list(given) && length(given)) bodies <- bodies[vapply(given, is.null, NA)]
      }
      for (b in bodies) {
        key <- paste(reading, rawToChar(b[b != as.raw(0L)]), sep = "\r")
        reads[[key]] <<- (reads[[key]] %||% 0L) + 1L
      }
      real(...)
    }
  }
  mocks <- list()
  for (reading in names(readers)) {
    for (name in readers[[reading]]) mocks[[name]] <- counting(name, reading)
  }
  mocks$native_reading_rows <- counting("native_reading_rows", NULL)
  do.call(testthat::local_mocked_bindings, c(mocks, list(.package = "ruleward")))
  read_of <- function(text) {
    vapply(names(readers), function(r) reads[[paste(r, text, sep = "\r")]] %||% 0L, 0L)
  }
  shiny::testServer(robots_app(body), {
    session$setInputs(draft_text = body, urls_text = "/private/a\n/public\n/x",
                      agents_own = c("Yandex", "bingbot"), agents_search = character(),
                      agents_ai = character(), agents_other = "GPTBot", disagree_only = FALSE,
                      filter_agent = "", filter_reading = "", filter_verdict = "",
                      test_url = "/private/a", test_agent = "bingbot")
    live(robots_read(live_path))
    session$flushReact()
    before <- list(output$answer, output$results, output$diagnostics, output$changes)
    reads <<- list()
    typed <- paste0(body, "Disallow: /x\n")
    session$setInputs(draft_text = typed)
    after <- list(output$answer, output$results, output$diagnostics, output$changes,
                  output$draft_notes, output$urls_notes)
    expect_false(identical(before[[2L]], after[[2L]]))
    expect_identical(read_of(typed), c(rep = 1L, yandex = 1L, bing = 1L))
    expect_identical(read_of("User-agent: *\nDisallow: /public\n"),
                     c(rep = 0L, yandex = 0L, bing = 0L))
  })
})
