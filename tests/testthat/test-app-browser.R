# The tester page driven in a real browser: Debian's Chromium through
# shinytest2 and chromote, with axe-core (from npm, installed by
# tools/setup.sh) checking what a person with a screen reader or a keyboard
# meets. The app runs in a background R process on 127.0.0.1; the fetch
# tests reach the local test server of helper-server.R.

if (!nzchar(Sys.getenv("CHROMOTE_CHROME")) && file.exists("/usr/bin/chromium")) {
  Sys.setenv(CHROMOTE_CHROME = "/usr/bin/chromium")
}
# Chromium leaves folders of its own in TMPDIR; it is started with this
# session's temporary folder there, which R removes when the tests end.
withr::local_envvar(TMPDIR = tempdir(), .local_envir = testthat::teardown_env())

# The app is started the way `Rscript -e 'ruleward::robots_app()'` starts
# it: from an app.R, which is also how Shiny takes the app's own options
# (the page's address keeping its state).
start_page <- function(..., .width = 1280, .height = 800, .env = parent.frame()) {
  dir <- withr::local_tempdir("robots-app", .local_envir = .env)
  saveRDS(list(...), file.path(dir, "args.rds"))
  writeLines(c("args <- readRDS(\"args.rds\")", "do.call(ruleward::robots_app, args)"),
             file.path(dir, "app.R"))
  app <- shinytest2::AppDriver$new(dir, load_timeout = 60000, timeout = 20000, width = .width,
                                   height = .height)
  withr::defer(app$stop(), envir = .env)
  app
}

# The rows of the verdicts table as the page shows them.
page_rows <- function(app) {
  rows <- app$get_js(paste0(
    "Array.from(document.querySelectorAll('#rw-results tbody tr')).map(tr => ",
    "Array.from(tr.cells).map(td => td.textContent))"))
  heads <- unlist(app$get_js(
    "Array.from(document.querySelectorAll('#rw-results thead th button')).map(b => b.dataset.column)"))
  out <- as.data.frame(do.call(rbind, lapply(rows, unlist)), stringsAsFactors = FALSE)
  names(out) <- heads
  out
}

# What the page should show in a cell.
shown_as <- function(x) {
  if (is.logical(x)) return(ifelse(is.na(x), "\u2013", ifelse(x, "yes", "no")))
  out <- as.character(x)
  out[is.na(out)] <- "\u2013"
  out
}

# The serious and critical violations axe-core finds on the page as it is.
axe_path <- function() {
  paths <- c(Sys.getenv("RULEWARD_AXE"),
             "/usr/local/lib/ruleward-node/node_modules/axe-core/axe.min.js")
  paths <- paths[nzchar(paths) & file.exists(paths)]
  if (length(paths)) paths[[1L]] else NULL
}
axe_serious <- function(app) {
  path <- axe_path()
  testthat::skip_if(is.null(path), "axe-core is not installed (tools/setup.sh installs it)")
  # Outputs being redrawn are dimmed; what a person reads is the page at rest.
  app$wait_for_idle(duration = 500)
  app$run_js(paste(readLines(path, warn = FALSE), collapse = "\n"))
  unlist(app$get_js(paste0(
    "axe.run(document, {resultTypes: ['violations']}).then(r => r.violations",
    ".filter(v => v.impact === 'serious' || v.impact === 'critical')",
    ".map(v => v.id + ': ' + v.nodes.slice(0, 5).map(n => n.target.join(' ')).join(', ')))"),
    timeout = 60000))
}

# An element's text as a person reads it: blanks run together.
text_of <- function(app, selector) trimws(gsub("\\s+", " ", app$get_text(selector)))

# Whether the top of an element is within the window.
in_view <- function(app, selector) {
  app$get_js(sprintf(paste0("(function() { var r = document.querySelector(\"%s\")",
                            ".getBoundingClientRect(); return r.top >= -1 && r.top < ",
                            "window.innerHeight && r.bottom > 0; })()"), selector))
}

# A key pressed as a keyboard presses it, on the element that has the focus.
press <- function(app, key, code = key, keycode) {
  b <- app$get_chromote_session()
  text <- if (key == "Enter") "\r" else NULL
  b$Input$dispatchKeyEvent(type = "keyDown", key = key, code = code,
                           windowsVirtualKeyCode = keycode, text = text)
  b$Input$dispatchKeyEvent(type = "keyUp", key = key, code = code,
                           windowsVirtualKeyCode = keycode)
}

test_that("the answer comes first: a URL, a crawler, each reading's verdict with its line and why", {
  app <- start_page("")
  body <- paste0("User-agent: *\nDisallow: /private\nAllow: /private/open\n\n",
                 "User-agent: Yandex\nDisallow: /search\n")
  urls <- c("https://site.example/private/a", "/private/open/b", "/search?q=x")
  agents <- c("Yandex", "adidxbot", "ExampleBot")
  app$set_inputs(draft_text = body, urls_text = paste(urls, collapse = "\n"),
                 agents_own = c("Yandex", "adidxbot"), agents_search = character(0),
                 agents_ai = character(0), agents_other = "ExampleBot",
                 test_url = urls[1], test_agent = "adidxbot")
  app$wait_for_js("document.querySelector('.rw-question') !== null && document.querySelector('.rw-question').textContent.includes('site.example')")
  verdicts <- unlist(app$get_js(
    "Array.from(document.querySelectorAll('.rw-reading h3 .rw-verdict')).map(e => e.textContent)"))
  expect_identical(verdicts, c("Disallowed", "No verdict", "Allowed"))
  expect_identical(text_of(app, ".rw-reading-rep .rw-deciding"), "Line 2: Disallow: /private")
  expect_match(app$get_text(".rw-reading-bing .rw-why"),
               "never reads the \\* group \\(line 1\\) for adidxbot")
  expect_match(app$get_text(".rw-reading-yandex .rw-why"), "only for Yandex and YandexAdditionalBot")
  # All three answers are in the first screen, beside the draft, whose
  # deciding line is marked.
  expect_true(app$get_js(paste0(
    "Array.from(document.querySelectorAll('.rw-reading h3')).every(h => ",
    "h.getBoundingClientRect().bottom <= window.innerHeight)")))
  expect_identical(app$get_js("document.querySelector('#rw-gutter .rw-decides').textContent"), "2")
  expect_identical(app$get_js("document.querySelector('.rw-band-decides').style.top"), "18px")

  # The table: the package's verdicts, without the rows of crawlers a
  # reading does not read; those are one note.
  app$wait_for_js("document.querySelectorAll('#rw-results tbody tr').length == 15")
  rows <- page_rows(app)
  want <- robots_verdicts(body, urls, agents, pairing = "each")
  want <- want[want$status != "unsupported_crawler", ]
  for (column in c("url", "agent", "reading", "allowed", "line", "rule", "status")) {
    expect_identical(rows[[column]], shown_as(want[[column]]), info = column)
  }
  expect_match(text_of(app, "#results .rw-note"), "Not shown: 12 rows")
  split <- rows[rows$url == urls[1] & rows$agent == "adidxbot", ]
  expect_identical(split$agree, c("no", "no"))
  expect_false(any(rows$agree[rows$agent == "ExampleBot"] == "no"))

  # The filters.
  filters <- list(list(filter_agent = "adidxbot"), list(filter_reading = "yandex"),
                  list(filter_verdict = "disallowed"), list(disagree_only = TRUE))
  # A filter redraws the table after the page's debounce: the rows are read
  # once the page shows the filter's rows.
  shows_only <- function(column, value) {
    app$wait_for_js(sprintf(paste0(
      "(() => { const heads = Array.from(document.querySelectorAll(",
      "'#rw-results thead th button')).map(b => b.dataset.column);",
      " const k = heads.indexOf('%s');",
      " const rows = Array.from(document.querySelectorAll('#rw-results tbody tr'));",
      " return rows.length > 0 && rows.every(tr => tr.cells[k].textContent === '%s'); })()"),
      column, value), timeout = 15000)
  }
  for (f in filters) {
    do.call(app$set_inputs, f)
    if (!is.null(f$filter_agent)) shows_only("agent", "adidxbot")
    if (!is.null(f$filter_reading)) shows_only("reading", "yandex")
    if (!is.null(f$filter_verdict)) shows_only("allowed", "no")
    if (!is.null(f$disagree_only)) shows_only("agree", "no")
    rows <- page_rows(app)
    expect_gt(nrow(rows), 0L)
    if (!is.null(f$filter_agent)) expect_true(all(rows$agent == "adidxbot"))
    if (!is.null(f$filter_reading)) expect_true(all(rows$reading == "yandex"))
    if (!is.null(f$filter_verdict)) expect_true(all(rows$allowed == "no"))
    if (!is.null(f$disagree_only)) expect_true(all(rows$agree == "no"))
    do.call(app$set_inputs, lapply(f, function(x) if (is.logical(x)) FALSE else ""))
    app$wait_for_js("document.querySelectorAll('#rw-results tbody tr').length == 15",
                    timeout = 15000)
  }
  # A column's head sorts by it, a second press the other way.
  app$click(selector = "#rw-results th button[data-column='reading']")
  app$wait_for_js("document.querySelector('#rw-results th[aria-sort=ascending]') !== null")
  expect_identical(page_rows(app)$reading, sort(page_rows(app)$reading))
  app$click(selector = "#rw-results th button[data-column='reading']")
  app$wait_for_js("document.querySelector('#rw-results th[aria-sort=descending]') !== null")
  expect_identical(page_rows(app)$reading, sort(page_rows(app)$reading, decreasing = TRUE))

  # Editing the deciding line changes the answer and the mark at once.
  app$set_inputs(draft_text = sub("Disallow: /private\n", "Disallow: /priv\n", body))
  app$wait_for_js("document.querySelector('.rw-reading-rep .rw-deciding').textContent.includes('/priv\\n') || document.querySelector('.rw-reading-rep .rw-deciding').textContent.endsWith('/priv')")
  app$set_inputs(draft_text = sub("Disallow: /private\n", "Disallow: /public\n", body))
  app$wait_for_js("document.querySelector('.rw-reading-rep .rw-deciding') === null")
  expect_match(app$get_text(".rw-reading-rep .rw-why"), "none of their rules matches")
  expect_identical(app$get_js("document.querySelectorAll('#rw-gutter .rw-decides').length"), 0L)

  # The answer is sent in a message of its own before the table's, so that
  # a long table does not hold it back.
  app$wait_for_idle(duration = 500)
  app$run_js(paste0(
    "window.rwSent = {}; var rwMessages = 0;",
    "$(document).on('shiny:message.rwsent', function(e) {",
    "  if (e.message && e.message.values) rwMessages++; });",
    "$(document).on('shiny:value.rwsent', function(e) {",
    "  if (e.name === 'answer' || e.name === 'results') window.rwSent[e.name] = rwMessages; });"))
  app$set_inputs(draft_text = sub("Disallow: /private\n", "Disallow: /privat\n", body))
  app$wait_for_js("window.rwSent.results !== undefined")
  sent <- app$get_js("window.rwSent")
  expect_true(sent$answer < sent$results)
  expect_true("/privat" %in% page_rows(app)$rule)
  expect_identical(text_of(app, ".rw-reading-rep .rw-deciding"), "Line 2: Disallow: /privat")
})

test_that("a row picked by a click or by the keyboard shows its answer in view", {
  urls <- sprintf("/private/p%02d", 1:40)
  app <- start_page("User-agent: *\nDisallow: /private/p1\n", urls = urls,
                    agent = c("bingbot", "GPTBot"))
  app$wait_for_js("document.querySelectorAll('#rw-results tbody tr').length == 50")
  app$run_js("document.getElementById('rw-results').scrollIntoView()")
  app$click(selector = "#rw-results tr[data-url='/private/p05'][data-agent='GPTBot']")
  app$wait_for_js("document.querySelector('.rw-question').textContent.includes('/private/p05')")
  expect_identical(text_of(app, ".rw-question"), "/private/p05 for GPTBot")
  # Beside the table on a wide screen: the table stays where it was.
  expect_true(in_view(app, "#rw-answer-panel"))
  expect_true(in_view(app, "#rw-results tr.rw-selected"))
  # The keyboard: Enter on a row's URL picks it, the arrows move on.
  app$run_js("document.querySelector(\"#rw-results tr[data-url='/private/p13'] button.rw-pick\").focus()")
  press(app, "Enter", keycode = 13)
  app$wait_for_js("document.querySelector('.rw-question').textContent.replace(/\\s+/g, ' ').includes('/private/p13 for bingbot')")
  press(app, "ArrowDown", keycode = 40)
  app$wait_for_js("document.querySelector('.rw-question').textContent.replace(/\\s+/g, ' ').includes('/private/p13 for GPTBot')")
  expect_identical(app$get_js("document.activeElement.closest('tr').dataset.agent"), "GPTBot")

  # On a phone the answer is above the table: picking a row scrolls it into
  # view, and a button leads back to the row.
  app$set_window_size(390, 844)
  app$run_js("document.querySelector(\"#rw-results tr[data-url='/private/p15']\").scrollIntoView()")
  expect_false(in_view(app, "#rw-answer-panel"))
  app$click(selector = "#rw-results tr[data-url='/private/p15'][data-agent='bingbot'][data-reading='bing']")
  app$wait_for_js("document.querySelector('.rw-question').textContent.includes('/private/p15')")
  expect_true(in_view(app, "#rw-answer-panel"))
  app$click(selector = "#rw-back")
  expect_true(in_view(app, "#rw-results tr.rw-selected"))
  expect_identical(app$get_js("document.activeElement.closest('tr').dataset.url"), "/private/p15")
})

test_that("an unreachable live file disallows everything, and fetching keeps the draft", {
  robots_server()
  gone <- fetch(site("status-503"))
  app <- start_page(gone, urls = c("/x", "/y"), agent = "bingbot", fetch_local = TRUE)
  app$wait_for_js("document.querySelector('.rw-outcome') !== null")
  expect_identical(app$get_text(".rw-outcome"), "unreachable")
  expect_match(app$get_text(".rw-fetch"), "HTTP 503")
  expect_match(app$get_text(".rw-fetch"), ruleward:::outcome_meaning("unreachable"), fixed = TRUE)
  expect_match(app$get_text("#draft_notes"), "The live file is unreachable")
  app$wait_for_js("document.querySelectorAll('#rw-results tbody tr').length == 4")
  rows <- page_rows(app)
  expect_identical(unique(rows$live), "no")
  expect_identical(unique(rows$live_status), "unreachable")
  expect_match(text_of(app, ".rw-reading-rep .rw-live"), "Live file: Disallowed")

  # A draft typed, then a live file fetched: the draft stays.
  draft <- "User-agent: *\nDisallow: /y\n"
  app$set_inputs(draft_text = draft, fetch_url = site("crlf"))
  app$click("fetch")
  app$wait_for_js("document.querySelector('.rw-outcome').textContent == 'ok'")
  expect_identical(app$get_js("document.getElementById('draft_text').value"), draft)
  expect_match(text_of(app, ".rw-reading-rep .rw-live"), "Live file: Disallowed")
  expect_match(app$get_text(".rw-reading-rep h3"), "Allowed")
  app$set_inputs(tabs = "changes")
  app$wait_for_js("document.querySelector('.rw-changes-head') !== null")
  expect_match(app$get_text(".rw-changes-head"), "4 verdicts would change")
  # 429: a site asking crawlers to slow down has not said it has no rules.
  app$set_inputs(fetch_url = site("status-429"))
  app$click("fetch")
  app$wait_for_js("document.querySelector('.rw-outcome').textContent == 'unreachable'")
  expect_match(app$get_text(".rw-fetch"), "HTTP 429")
  # A redirect to another site is offered, not followed.
  app$set_inputs(fetch_url = site("moved"))
  app$click("fetch")
  app$wait_for_js("document.querySelector('.rw-ask') !== null")
  expect_match(app$get_text(".rw-ask"), "redirects to http://lf.localhost:[0-9]+/robots.txt, on another site")
  app$click("follow_redirect")
  app$wait_for_js("document.querySelector('.rw-outcome') !== null && document.querySelector('.rw-outcome').textContent == 'ok'")
  expect_match(app$get_text(".rw-fetch"), "after 1 redirect")
  # Only when asked does the live file become the draft.
  app$click("use_live")
  app$wait_for_js("document.getElementById('draft_text').value.includes('/x')")
  expect_identical(app$get_js("document.getElementById('draft_text').value"),
                   "User-agent: *\nDisallow: /x\n")
  expect_identical(app$get_js("document.querySelectorAll('.shiny-output-error').length"), 0L)
})

test_that("diagnostics say why, and link to their lines", {
  body <- paste0("\ufeffUser-agent: *\nDisallow: *.pdf\nSitemap: /sitemap.xml\nNoindex: /x\n",
                 "Dissallow: /b\n")
  path <- tempfile(fileext = ".txt")
  writeBin(charToRaw(body), path)
  app <- start_page("", urls = "/a.pdf", agent = "bingbot")
  app$upload_file(file = path)
  app$wait_for_js("document.getElementById('rw-draft-summary').textContent.includes('byte-order mark')")
  app$set_inputs(tabs = "diagnostics")
  app$wait_for_js("document.querySelector('#rw-diagnostics .rw-goto') !== null")
  text <- app$get_text("#rw-diagnostics")
  expect_match(text, "Yandex reading takes as part of the field name")
  expect_match(text, "Bing reading takes as part of the field name")
  expect_match(text, "write \"/\\*.pdf\"")
  expect_match(text, "crawlers cannot use \"/sitemap.xml\"")
  expect_match(text, "no reading uses the field \"Noindex\"")
  # (Several readings report that line: the first link will do.)
  app$run_js("document.querySelector(\"#rw-diagnostics .rw-goto[data-line='5']\").click()")
  expect_identical(app$get_js(paste0(
    "var ta = document.activeElement; ta.value.substring(ta.selectionStart, ta.selectionEnd)")),
    "Dissallow: /b")
  # The answer names what decides, and what the number beside it means.
  expect_match(app$get_text(".rw-legend"), "the number is its pattern's length in characters")
})

test_that("axe-core finds no serious or critical violation, at both sizes, with a file loaded", {
  robots_server()
  app <- start_page(fetch_local = TRUE)
  app$wait_for_js("document.querySelector('.rw-reading-rep') !== null")
  expect_identical(axe_serious(app), NULL)
  app$set_window_size(390, 844)
  expect_identical(axe_serious(app), NULL)
  app$set_window_size(1280, 800)

  path <- tempfile(fileext = ".txt")
  writeBin(charToRaw("\ufeffUser-agent: *\r\nDisallow: /x\r\nNoindex: /y\r\n"), path)
  app$upload_file(file = path)
  app$set_inputs(fetch_url = site("crlf"))
  app$click("fetch")
  app$wait_for_js("document.querySelector('.rw-outcome') !== null")
  app$run_js("document.querySelector('#rw-results tr.rw-row').click()")
  expect_identical(axe_serious(app), NULL)
  for (tab in c("diagnostics", "changes")) {
    app$set_inputs(tabs = tab)
    expect_identical(axe_serious(app), NULL, info = tab)
  }
  # Every control has a name a screen reader can say.
  unnamed <- app$get_js(paste0(
    "Array.from(document.querySelectorAll('input:not([type=hidden]), select, textarea, button'))",
    ".filter(e => e.offsetParent !== null && !(e.labels && e.labels.length) && ",
    "!e.getAttribute('aria-label') && !e.textContent.trim()).map(e => e.id || e.className)"))
  expect_identical(unlist(unnamed), NULL)
})

test_that("a page of another local origin cannot use the tester", {
  robots_server()
  app <- start_page("", fetch_local = TRUE)
  port <- sub("^http://127.0.0.1:([0-9]+)/?.*$", "\\1", app$get_url())
  before <- server_get("/count?name=secret")
  # A second local origin: a page on another port that opens the tester's
  # websocket and asks it to fetch a local address.
  evil <- webfakes::new_app()
  evil$locals$page <- sprintf(paste0(
    "<!doctype html><html lang=\"en\"><title>x</title><script>",
    "window.outcome = 'pending'; window.messages = 0;",
    "var ws = new WebSocket('ws://127.0.0.1:%s/websocket/');",
    "ws.onopen = function() { ws.send(JSON.stringify({method: 'init', data: ",
    "{fetch_url: '%s', fetch: 1, urls_text: '/x'}})); };",
    "ws.onmessage = function() { window.messages++; };",
    "ws.onclose = function() { window.outcome = 'closed'; };",
    "</script></html>"), port, site("secret"))
  evil$get("/", function(req, res) res$set_type("text/html")$send(req$app$locals$page))
  other <- webfakes::local_app_process(evil, opts = webfakes::server_opts(interfaces = "127.0.0.1"))
  expect_false(identical(sub("/$", "", other$url()), sub("/$", "", app$get_url())))

  b <- chromote::ChromoteSession$new()
  withr::defer(b$close())
  b$Page$navigate(other$url())
  outcome <- "pending"
  for (i in 1:100) {
    outcome <- b$Runtime$evaluate("window.outcome")$result$value
    if (identical(outcome, "closed")) break
    Sys.sleep(0.1)
  }
  expect_identical(outcome, "closed")
  Sys.sleep(1)
  expect_identical(server_get("/count?name=secret"), before)
  expect_match(paste(format(app$get_logs()), collapse = "\n"), "refused a connection from the page at")
  # The page itself still works.
  app$set_inputs(test_url = "/a")
  app$wait_for_js("document.querySelector('.rw-question') !== null")
})

test_that("the page is served only as its own host, so a rebinding name cannot reach it", {
  app <- start_page("")
  url <- app$get_url()
  port <- sub("^http://127.0.0.1:([0-9]+)/?.*$", "\\1", url)
  get_as <- function(host) {
    h <- curl::new_handle(httpheader = paste0("Host: ", host))
    rawToChar(curl::curl_fetch_memory(url, handle = h)$content)
  }
  for (host in c(sprintf("127.attacker.example:%s", port), sprintf("localhost.evil:%s", port),
                 "127.0.0.1:1")) {
    expect_match(get_as(host), "refused a request for host", info = host)
  }
  expect_match(get_as(sprintf("localhost:%s", port)), "rw-editor-input")
})

test_that("edits wait while the server works, and only the latest is sent; a paste over the limit is not sent", {
  app <- start_page("User-agent: *\nDisallow: /a\n", urls = "/a")
  app$wait_for_js("document.querySelector('.rw-reading-rep') !== null")
  app$wait_for_idle(duration = 300)
  app$run_js(paste0(
    "window.sentDrafts = [];",
    "var ws = Shiny.shinyapp.$socket, send = ws.send.bind(ws);",
    "ws.send = function(m) { if (String(m).includes('draft_text')) window.sentDrafts.push(m); ",
    "return send(m); };",
    "window.edit = function(text) { var ta = document.querySelector('#draft_text .rw-chunk');",
    "ta.value = text; ta.dispatchEvent(new Event('input', {bubbles: true})); };"))
  # While the server is busy, five edits: none is sent until it is idle, and then the last.
  app$run_js(paste0(
    "document.documentElement.classList.add('shiny-busy');",
    "for (var i = 1; i <= 5; i++) window.edit('User-agent: *\\nDisallow: /b' + i + '\\n');"))
  Sys.sleep(0.6)
  expect_identical(app$get_js("window.sentDrafts.length"), 0L)
  app$run_js(paste0("document.documentElement.classList.remove('shiny-busy');",
                    "$(document).trigger('shiny:idle');"))
  app$wait_for_js("window.sentDrafts.length > 0")
  Sys.sleep(0.6)
  expect_identical(app$get_js("window.sentDrafts.length"), 1L)
  expect_match(app$get_js("window.sentDrafts[0]"), "/b5")
  expect_no_match(app$get_js("window.sentDrafts[0]"), "/b4")

  # A paste over the page's limit: said beside the editor, not sent.
  app$run_js("window.sentDrafts = []; window.edit('#'.repeat(11 * 1024 * 1024));")
  app$wait_for_js("document.getElementById('rw-draft-limit').textContent.includes('limit')")
  Sys.sleep(0.6)
  expect_identical(app$get_js("window.sentDrafts.length"), 0L)
  app$run_js("window.edit('User-agent: *\\nDisallow: /c\\n');")
  app$wait_for_js("window.sentDrafts.length == 1 && document.getElementById('rw-draft-limit').textContent == ''")
})

test_that("a link with a NUL in its URLs is refused with a message", {
  app <- start_page("")
  packed <- ruleward:::pack_bytes(c(charToRaw("/a"), as.raw(0), charToRaw("/b")))
  url <- sprintf("%s?_inputs_&agents_other=%%22My-Bot%%22&_values_&urls=%%22%s%%22",
                 sub("/?$", "/", app$get_url()), packed)
  again <- shinytest2::AppDriver$new(url, load_timeout = 60000, timeout = 20000)
  withr::defer(again$stop())
  again$wait_for_js("document.getElementById('share_notes').textContent.includes('NUL')")
  expect_match(again$get_text("#share_notes"), "The link's URLs hold a NUL byte")
  expect_identical(again$get_js("document.getElementById('agents_other').value"), "My-Bot")
  expect_identical(again$get_js("document.querySelectorAll('.shiny-output-error').length"), 0L)
})

test_that("the page's address restores the draft, the URLs and the crawlers", {
  app <- start_page("")
  crlf <- "User-agent: *\nDisallow: /x\n"
  app$set_inputs(draft_eol = "CRLF")
  app$set_inputs(draft_text = crlf, urls_text = "/x\n/y", agents_own = "bingbot",
                 agents_search = character(0), agents_ai = "GPTBot", agents_other = "My-Bot")
  app$wait_for_js("window.location.search.includes('_values_') && window.location.search.includes('My-Bot')")
  url <- app$get_js("window.location.href")
  expect_true(startsWith(url, "http://127.0.0.1:"))

  again <- shinytest2::AppDriver$new(url, load_timeout = 60000, timeout = 20000)
  withr::defer(again$stop())
  again$wait_for_js("document.querySelectorAll('#rw-results tbody tr').length == 8")
  expect_identical(again$get_js("document.getElementById('draft_text').value"), crlf)
  expect_identical(again$get_js("document.getElementById('urls_text').value"), "/x\n/y")
  expect_match(again$get_text("#rw-draft-summary"), "CR LF line ends")
  # The link as the browser resolves it (the driver's own download helper
  # does not allow for the address's query).
  link <- again$get_js("document.getElementById('download_draft').href")
  expect_identical(curl::curl_fetch_memory(link)$content, charToRaw(gsub("\n", "\r\n", crlf)))
  rows <- page_rows(again)
  expect_identical(unique(rows$agent), c("bingbot", "GPTBot", "My-Bot"))

  # A draft that cannot fit in an address: the page says so, and the
  # address keeps the rest.
  set.seed(1)
  noise <- paste(replicate(400, paste(sample(c(letters, LETTERS, 0:9), 40, TRUE), collapse = "")),
                 collapse = "\n")
  again$set_inputs(draft_text = noise, urls_text = "/z")
  again$wait_for_js("document.getElementById('share_notes').textContent.includes('too big')")
  expect_match(again$get_text("#share_notes"), "The draft \\([0-9,]+ bytes\\) is too big")
  again$wait_for_js("window.location.search.includes('urls=')")
  expect_false(grepl("draft=", again$get_js("window.location.search"), fixed = TRUE))
})

test_that("an uploaded Latin-1 file downloads back byte for byte, and edits keep its form", {
  app <- start_page("", urls = "/caf\u00e9", agent = "bingbot")
  latin1 <- c(charToRaw("User-agent: *\r\nDisallow: /caf"), as.raw(0xe9),
              charToRaw("\r\nAllow: /x\r\n"))
  path <- tempfile(fileext = ".txt")
  writeBin(latin1, path)
  app$upload_file(file = path)
  app$wait_for_js("document.getElementById('draft_text').value.includes('caf\u00e9')")
  expect_match(app$get_text("#rw-draft-summary"),
               "43 bytes, Latin-1 \\(not UTF-8\\), CR LF line ends; from upload")
  expect_identical(app$get_js("document.getElementById('draft_text').value"),
                   "User-agent: *\nDisallow: /caf\u00e9\nAllow: /x\n")
  download <- app$get_download("download_draft")
  expect_identical(readBin(download, "raw", 1000), latin1)

  # An edit typed in the page: still Latin-1, still CR LF.
  app$set_inputs(draft_text = "User-agent: *\nDisallow: /caf\u00e9s\n")
  app$wait_for_js("document.getElementById('rw-draft-summary').textContent.includes('edited')")
  download <- app$get_download("download_draft")
  expect_identical(readBin(download, "raw", 1000),
                   c(charToRaw("User-agent: *\r\nDisallow: /caf"), as.raw(0xe9),
                     charToRaw("s\r\n")))
  csv <- utils::read.csv(app$get_download("download_csv"), encoding = "UTF-8")
  expect_identical(names(csv), c("url", "target", "agent", "reading", "allowed", "line", "rule",
                                 "status", "agree"))
  # The Yandex reading does not read for bingbot: its row is folded away.
  expect_identical(nrow(csv), 2L)

  # A diagnostic's link selects its line in the editor.
  app$set_inputs(draft_text = "User-agent: *\nDisallow: /a\nDissallow: /b\n")
  app$set_inputs(tabs = "diagnostics")
  app$wait_for_js("document.querySelector('#rw-diagnostics .rw-goto') !== null")
  # (Several readings report that line: the first link will do.)
  app$run_js("document.querySelector(\"#rw-diagnostics .rw-goto[data-line='3']\").click()")
  expect_identical(app$get_js(paste0(
    "var ta = document.activeElement; ta.value.substring(ta.selectionStart, ta.selectionEnd)")),
    "Dissallow: /b")
})

test_that("a flood of URLs is cut to the limit without freezing the page", {
  app <- start_page("User-agent: *\nDisallow: /p/1\n", agent = "bingbot")
  app$set_inputs(urls_text = paste0("/p/", seq_len(100000), collapse = "\n"))
  app$wait_for_js("document.getElementById('rw-results-pager') !== null && document.getElementById('rw-results-pager').textContent.includes('40,000')")
  expect_match(app$get_text("#urls_notes"), "100,000 URLs given: the first 20,000 are tested")
  app$click(selector = "#rw-results-pager button[data-page='2']")
  app$wait_for_js("document.getElementById('rw-results-pager').textContent.includes('page 2 of')")
  expect_match(app$get_text("#rw-results-pager"), "Rows 51\u2013100 of 40,000")
})

test_that("the editor keeps a long draft whole across its text areas", {
  body <- paste0(sprintf("Disallow: /d%03d", 1:600), collapse = "\n")
  app <- start_page(body, urls = "/d250", agent = "bingbot")
  value <- function() app$get_js("document.getElementById('draft_text').value")
  n_chunks <- function() app$get_js("document.querySelectorAll('#draft_text textarea.rw-chunk').length")
  key <- function(chunk, at, name) {
    app$run_js(sprintf(paste0(
      "var ta = document.querySelectorAll('#draft_text textarea.rw-chunk')[%d];",
      "ta.focus(); var at = %s; ta.setSelectionRange(at, at);",
      "ta.dispatchEvent(new KeyboardEvent('keydown', {key: '%s', bubbles: true, cancelable: true}));"),
      chunk, at, name))
  }
  expect_identical(value(), body)
  expect_identical(n_chunks(), 3L)
  expect_identical(app$get_js("document.getElementById('rw-gutter').childElementCount"), 600L)

  # Backspace at the start of the second joins line 251 to line 250.
  key(1L, "0", "Backspace")
  joined <- sub("/d250\nDisallow", "/d250Disallow", body, fixed = TRUE)
  expect_identical(value(), joined)
  expect_identical(n_chunks(), 2L)
  app$wait_for_js("document.getElementById('rw-draft-summary').textContent.includes('edited')")
  expect_match(app$get_text("#rw-draft-summary"),
               sprintf("%s bytes", format(nchar(joined), big.mark = ",")))
  # Delete at the end of the first joins the next one to it.
  key(0L, "ta.value.length", "Delete")
  expect_identical(value(), sub("/d500\nDisallow", "/d500Disallow", joined, fixed = TRUE))
  expect_identical(n_chunks(), 1L)
  expect_identical(app$get_js("document.getElementById('rw-gutter').childElementCount"), 598L)

  # A long paste is split again, the text unchanged.
  app$run_js(paste0(
    "var ta = document.querySelector('#draft_text textarea.rw-chunk');",
    "ta.value = ta.value + '\\n' + Array.from({length: 700}, (x, i) => 'Allow: /a' + i).join('\\n');",
    "ta.dispatchEvent(new Event('input', {bubbles: true}));"))
  expect_identical(n_chunks(), 6L)
  long <- app$get_js("document.getElementById('draft_text').value")
  expect_identical(length(strsplit(long, "\n")[[1]]), 598L + 700L)
  expect_true(endsWith(long, "Allow: /a699"))

  # The arrows cross from one text area to the next: from column 27 of line
  # 250 to the end of line 251, which is 15 characters long.
  key(0L, "ta.value.length - 3", "ArrowDown")
  expect_identical(app$get_js(paste0(
    "document.activeElement === document.querySelectorAll('#draft_text textarea.rw-chunk')[1] && ",
    "document.activeElement.selectionStart")), 15L)
})

test_that("draft vs live: the changes grouped by cause and crawler, filtered, unfolding to URLs", {
  robots_server()
  long <- paste0("/x/", strrep("abcdefghij", 20))
  app <- start_page(fetch(site("lf")), urls = c("/x", long, "/y", "/cart"), fetch_local = TRUE)
  app$set_inputs(draft_text = "User-agent: *\nDisallow: /x\nDisallow: /y\n\nUser-agent: GPTBot\nDisallow: /cart\n",
                 agents_own = "bingbot", agents_search = character(0), agents_ai = "GPTBot",
                 agents_other = "", tabs = "changes")
  app$wait_for_js("document.querySelectorAll('.rw-change-group').length == 3")
  expect_identical(text_of(app, ".rw-changes-head"), sprintf(
    "Live: %s/robots.txt (ok). 5 verdicts would change, in 3 groups by cause and crawler.", site("lf")))
  groups <- unlist(app$get_js(paste0(
    "Array.from(document.querySelectorAll('.rw-change-group summary')).map(s => ",
    "s.textContent.replace(/\\s+/g, ' ').trim())")))
  expect_identical(groups, c("2 Draft line 3: Disallow: /y bingbot REP, Bing closes 2",
                             "2 Live file line 2: Disallow: /x GPTBot REP opens 2",
                             "1 Draft line 6: Disallow: /cart GPTBot REP closes 1"))
  # The crawler filter offers those that change, and keeps their groups.
  expect_identical(unlist(app$get_js(
    "Array.from(document.getElementById('changes_agent').options).map(o => o.value)")),
    c("", "bingbot", "GPTBot"))
  app$set_inputs(changes_agent = "GPTBot")
  app$wait_for_js("document.querySelectorAll('.rw-change-group').length == 2")
  expect_match(text_of(app, ".rw-changes-head"), "The filters show 3 of them\\.$")
  app$set_inputs(changes_line = "old 2")
  app$wait_for_js("document.querySelectorAll('.rw-change-group').length == 1")
  # A group unfolds to its URLs; a long URL stays on one line and scrolls.
  app$run_js("document.querySelector('.rw-change-group summary').click()")
  app$wait_for_js("document.querySelector('.rw-change-group').open")
  urls <- unlist(app$get_js(
    "Array.from(document.querySelectorAll('.rw-change-group[open] code.rw-url')).map(c => c.textContent)"))
  expect_identical(urls, c("/x", long))
  lines <- unlist(app$get_js(
    "Array.from(document.querySelectorAll('.rw-change-group[open] code.rw-url')).map(c => c.getClientRects().length)"))
  expect_identical(lines, c(1L, 1L))
  expect_true(app$get_js("(function() { var u = document.querySelector('.rw-change-group[open] ul'); return u.scrollWidth > u.clientWidth; })()"))
  app$set_inputs(changes_line = "", changes_agent = "", changes_reading = "bing")
  app$wait_for_js("document.querySelectorAll('.rw-change-group').length == 1")
  expect_match(text_of(app, ".rw-change-group summary"), "^1 Draft line 3: Disallow: /y bingbot Bing closes 1$")
  expect_identical(axe_serious(app), NULL)
})

test_that("may fetch and may use stand side by side, accessible, with the usage line marked", {
  app <- start_page("")
  body <- paste0("User-Agent: *\nAllow: /\nDisallow: /never/\nContent-Usage: train-ai=n\n",
                 "Content-Usage: /ai-ok/ train-ai=y\nContent-Signal: search=yes, ai-train=no\n")
  app$set_inputs(draft_text = body, urls_text = "/page", agents_own = character(0),
                 agents_search = character(0), agents_ai = character(0),
                 agents_other = "ExampleBot", test_url = "/page", test_agent = "ExampleBot")
  app$wait_for_js("document.querySelector('.rw-uses') !== null")
  cells <- unlist(app$get_js(
    paste0("Array.from(document.querySelectorAll('.rw-uses tbody tr')).map(r => ",
           "Array.from(r.children).map(c => c.textContent.trim()).join('|'))")))
  expect_identical(cells, c("May fetch|Allowed", "May use for training|no (line 4)|no (line 6)",
                            "May use for search|not stated|yes (line 6)"))
  marked <- unlist(app$get_js(
    "Array.from(document.querySelectorAll('.rw-reading-rep .rw-line.rw-usage')).map(e => e.dataset.line)"))
  expect_identical(marked, c("4", "6"))
  expect_identical(axe_serious(app), NULL)
})
