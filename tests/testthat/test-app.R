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

test_that("the verdict table holds each reading's own answer, with an agree flag", {
  path <- system.file("extdata", "three-readings.txt", package = "ruleward")
  site <- robots_read(path)
  urls <- c("https://example.org/search/help", "/private/a", "/drafts/x", "no-target")
  agents <- c("Yandex", "bingbot", "adidxbot", "GPTBot")
  v <- app_verdicts(site$bytes, urls, agents)
  expect_named(v, c("url", "target", "agent", "reading", "allowed", "line", "rule", "status",
                    "agree"))
  expect_identical(nrow(v), length(urls) * length(agents) * 3L)
  expect_identical(v$reading, rep(c("rep", "yandex", "bing"), length(urls) * length(agents)))
  readings <- list(rep = rep_verdicts(site, urls, agents),
                   yandex = yandex_verdicts(site, urls, agents),
                   bing = bing_verdicts(site, urls, agents))
  for (reading in names(readings)) {
    mine <- v[v$reading == reading, ]
    theirs <- readings[[reading]]
    for (column in c("url", "agent", "allowed", "line", "rule")) {
      expect_identical(mine[[column]], theirs[[column]], info = paste(reading, column))
    }
    status <- sub("unsupported_profile", "unsupported_crawler", theirs$status)
    expect_identical(mine$status, status, info = reading)
  }
  # Agreement per (URL, crawler) among the readings that evaluated it.
  key <- paste(v$url, v$agent)
  for (k in unique(key)) {
    given <- v$allowed[key == k]
    given <- given[!is.na(given)]
    want <- if (length(given) < 2L) NA else length(unique(given)) == 1L
    expect_identical(unique(v$agree[key == k]), want, info = k)
  }
  expect_true(any(v$agree %in% FALSE))
  expect_identical(v$status[v$url == "no-target" & v$reading == "yandex" & v$agent == "Yandex"],
                   "no_request_target")

  expect_identical(nrow(app_verdicts(site$bytes, character(), agents)), 0L)
  expect_identical(nrow(app_verdicts(site$bytes, urls, character())), 0L)
  # A fetch outcome stands for the body in every reading.
  gone <- structure(list(bytes = raw(0), source = "x", status = "unreachable"), class = "robots")
  out <- app_verdicts(gone, "/a", c("Yandex", "bingbot"))
  expect_identical(out$status[!is.na(out$allowed)], rep("unreachable", 6L))
  expect_false(any(out$allowed, na.rm = TRUE))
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

test_that("diagnostics list each reading's repaired and dropped lines", {
  body <- text_bytes("User-agent: *\nDissallow: /tmp\nDisallow /x\nHost: example.org\n",
                     "Allow: nope\n")
  d <- ruleward:::app_diagnostics(body)
  expect_named(d, c("reading", "line", "code", "severity", "message"))
  expect_identical(d$line, sort(d$line))
  rep_rows <- d[d$reading == "rep", ]
  expect_identical(rep_rows$line, c(2L, 3L))
  expect_identical(rep_rows$code, c("is_typo", "missing_colon"))
  other <- robots_diagnostics(body)
  expect_setequal(paste(d$reading, d$line, d$code)[d$reading != "rep"],
                  paste(other$reading, other$line, other$code))
  expect_identical(nrow(ruleward:::app_diagnostics(raw(0))), 0L)
})

test_that("the page's address carries bytes exactly", {
  for (b in list(raw(0), c(bom, text_bytes("a\r\n")), bytes(0, 0xe9, 0xff, 0x0a),
                 as.raw(sample(0:255, 5000, TRUE)))) {
    packed <- ruleward:::pack_bytes(b)
    expect_match(packed, "^[A-Za-z0-9_-]*$")
    expect_identical(ruleward:::unpack_bytes(packed), b)
  }
  expect_null(ruleward:::unpack_bytes("not packed"))
})

test_that("robots_app() checks its arguments and starts from what it is given", {
  expect_error(robots_app(urls = 1), "`urls` must be a character vector")
  expect_error(robots_app(agent = NA_character_), "`agent` must not contain NA")
  expect_error(robots_app(host = c("a", "b")), "`host` must be a single string")
  expect_error(robots_app(list("a", "b")), "must hold one robots.txt body")
  app <- robots_app(c(text = "User-agent: *\nDisallow: /x\n"), "/x", "otherbot", port = 9999)
  expect_s3_class(app, "shiny.appobj")
  expect_identical(app$options$host, "127.0.0.1")
  expect_identical(app$options$port, 9999)
})

test_that("the server answers a typed draft, a selected row and the filters", {
  shiny::testServer(robots_app(""), {
    body <- "User-agent: *\nDisallow: /private\n\nUser-agent: Yandex\nAllow: /\n"
    session$setInputs(draft_text = body, urls_text = "/private/a\n/public\n",
                      agents_own = c("Yandex", "adidxbot"), agents_search = character(),
                      agents_ai = character(), agents_other = "GPTBot/1.0, my bot",
                      disagree_only = FALSE, draft_eol = "LF", draft_encoding = "UTF-8",
                      draft_bom = FALSE)
    expect_identical(draft(), charToRaw(body))
    want <- app_verdicts(charToRaw(body), c("/private/a", "/public"),
                         c("Yandex", "adidxbot", "GPTBot/1.0", "my bot"))
    expect_identical(results(), want)
    expect_match(output$agents_notes$html, "Not a product token.*GPTBot/1.0.*my bot")
    expect_match(output$results$html, "Rows 1\u20132[34] of 24")

    session$setInputs(disagree_only = TRUE)
    expect_true(all(shown()$agree %in% FALSE))
    expect_identical(unique(shown()$url), "/private/a")
    session$setInputs(results_sort = list(column = "reading"))
    expect_identical(shown()$reading, sort(shown()$reading))
    session$setInputs(results_sort = list(column = "reading"))
    expect_identical(shown()$reading, sort(shown()$reading, decreasing = TRUE))

    # adidxbot reads the * group under the REP reading, never under Bing's.
    session$setInputs(rw_row = list(url = "/private/a", agent = "adidxbot"))
    ex <- explained()
    expect_identical(ex$rep$verdict$line, 2L)
    expect_identical(ex$bing$verdict$allowed, TRUE)
    expect_identical(ex$yandex$verdict$status, "unsupported_crawler")
    html <- output$explanation$html
    expect_match(html, "rw-view-rep.*rw-line rw-decides\" data-line=\"2\".*rw-view-yandex")
    expect_match(html, "rw-view-bing.*no_group")

    # An edit changes the verdicts and the explanation.
    session$setInputs(draft_text = sub("/private", "/public", body))
    session$elapse(200)  # the explanation follows the verdicts
    expect_identical(results()$allowed[results()$url == "/private/a" &
                                         results()$reading == "rep"], c(TRUE, TRUE, TRUE, TRUE))
    expect_true(is.na(explained()$rep$verdict$line))
    expect_match(output$draft_summary, "edited")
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
    expect_match(output$draft_notes$html, "The file is empty")
    expect_true(all(results()$allowed, na.rm = TRUE))

    many <- paste0("/p/", seq_len(100000), collapse = "\n")
    session$setInputs(urls_text = many)
    expect_identical(length(urls()$urls), 20000L)
    expect_match(output$urls_notes$html, "100,000 URLs given: the first 20,000 are tested")
    expect_match(output$results$html, "of 60,000")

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

test_that("a fetch sets the draft and the live file, and says what came back", {
  robots_server()
  shiny::testServer(robots_app("", urls = "/x"), {
    session$setInputs(urls_text = "/x\n/y\n", agents_own = "bingbot", fetch_url = site("crlf"),
                      fetch = 1)
    expect_identical(draft(), charToRaw("User-agent: *\r\nDisallow: /x\r\n"))
    expect_match(output$fetch_status$html, "rw-outcome\">ok<.*HTTP 200")
    expect_match(output$changes$html, "0 verdicts would change")
    session$setInputs(draft_text = "User-agent: *\nDisallow: /y\n")
    ch <- changes()
    expect_identical(unique(ch$url), c("/x", "/y"))
    expect_identical(draft()[length(draft()) - 1L], as.raw(0x0d))

    session$setInputs(fetch_url = site("status-404"), fetch = 2)
    expect_match(output$fetch_status$html, "unavailable.*HTTP 404.*may fetch everything")
    # The draft stays; against an unavailable site everything was allowed.
    expect_identical(unique(changes()$url), "/y")
    expect_true(all(changes()$live_allowed))

    session$setInputs(fetch_url = site("status-503"), fetch = 3)
    expect_match(output$fetch_status$html, "unreachable.*HTTP 503.*may fetch nothing")

    for (bad in c("", "ftp://files.example/", "http://")) {
      session$setInputs(fetch_url = bad, fetch = 4)
      expect_match(output$fetch_status$html, "rw-fetch", info = bad)
    }
  })
})

test_that("a fetched site given to robots_app() is the draft and the live file", {
  robots_server()
  shiny::testServer(robots_app(fetch(site("crlf")), "/x", "bingbot"), {
    session$setInputs(urls_text = "/x\n/y", agents_own = "bingbot")
    expect_identical(draft(), charToRaw("User-agent: *\r\nDisallow: /x\r\n"))
    expect_match(output$draft_summary, "from http://crlf.localhost:[0-9]+/robots.txt$")
    expect_match(output$changes$html, "0 verdicts would change")
  })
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
