# The tester page driven in a real browser: Debian's Chromium through
# shinytest2 and chromote. The app runs in a background R process on
# 127.0.0.1; the fetch test reaches the local test server of
# helper-server.R.

if (!nzchar(Sys.getenv("CHROMOTE_CHROME")) && file.exists("/usr/bin/chromium")) {
  Sys.setenv(CHROMOTE_CHROME = "/usr/bin/chromium")
}

# The app is started the way `Rscript -e 'ruleward::robots_app()'` starts
# it: from an app.R, which is also how Shiny takes the app's own options
# (the page's address keeping its state).
start_page <- function(..., .env = parent.frame()) {
  dir <- withr::local_tempdir("robots-app", .local_envir = .env)
  saveRDS(list(...), file.path(dir, "args.rds"))
  writeLines(c("args <- readRDS(\"args.rds\")", "do.call(ruleward::robots_app, args)"),
             file.path(dir, "app.R"))
  app <- shinytest2::AppDriver$new(dir, load_timeout = 60000, timeout = 20000, width = 1300,
                                   height = 1000)
  withr::defer(app$stop(), envir = .env)
  app
}

# The rows of the verdicts table as the page shows them.
page_rows <- function(app) {
  rows <- app$get_js(paste0(
    "Array.from(document.querySelectorAll('#rw-results tbody tr')).map(tr => ",
    "Array.from(tr.cells).map(td => td.textContent))"))
  heads <- unlist(app$get_js(
    "Array.from(document.querySelectorAll('#rw-results thead th')).map(th => th.dataset.column)"))
  out <- as.data.frame(do.call(rbind, lapply(rows, unlist)), stringsAsFactors = FALSE)
  names(out) <- heads
  out
}

# The page's rows of one URL and crawler, in the order rep, yandex, bing.
readings_of <- function(rows, url, agent) {
  mine <- rows[rows$url == url & rows$agent == agent, ]
  mine[match(c("rep", "yandex", "bing"), mine$reading), ]
}

# What the page should show in a cell.
shown_as <- function(x) {
  if (is.logical(x)) return(ifelse(is.na(x), "\u2013", ifelse(x, "yes", "no")))
  out <- as.character(x)
  out[is.na(out)] <- "\u2013"
  out
}

test_that("a typed draft gets the verdicts the package gives, and a row explains itself", {
  app <- start_page("")
  body <- paste0("User-agent: *\nDisallow: /private\nAllow: /private/open\n\n",
                 "User-agent: Yandex\nDisallow: /search\n")
  urls <- c("https://site.example/private/a", "/private/open/b", "/search?q=x")
  agents <- c("Yandex", "adidxbot", "ExampleBot")
  app$set_inputs(draft_text = body, urls_text = paste(urls, collapse = "\n"),
                 agents_own = c("Yandex", "adidxbot"), agents_search = character(0),
                 agents_ai = character(0), agents_other = "ExampleBot")
  app$wait_for_js("document.querySelectorAll('#rw-results tbody tr').length == 27")
  rows <- page_rows(app)
  readings <- list(rep = rep_verdicts(body, urls, agents),
                   yandex = yandex_verdicts(body, urls, agents),
                   bing = bing_verdicts(body, urls, agents))
  for (reading in names(readings)) {
    mine <- rows[rows$reading == reading, ]
    theirs <- readings[[reading]]
    expect_identical(mine$url, theirs$url, info = reading)
    expect_identical(mine$agent, theirs$agent, info = reading)
    for (column in c("allowed", "line", "rule")) {
      expect_identical(mine[[column]], shown_as(theirs[[column]]), info = paste(reading, column))
    }
    expect_identical(mine$status, sub("unsupported_profile", "unsupported_crawler", theirs$status),
                     info = reading)
  }
  # adidxbot: the REP reading falls back to the * group, Bing's never does.
  split <- readings_of(rows, urls[1], "adidxbot")
  expect_identical(split$allowed, c("no", "\u2013", "yes"))
  expect_identical(unique(split$agree), "no")
  expect_identical(app$get_js("document.getElementById('rw-gutter').childElementCount"), 7L)

  # The filter keeps the disagreements only.
  app$set_inputs(disagree_only = TRUE)
  rows <- page_rows(app)
  expect_identical(unique(rows$agree), "no")
  app$set_inputs(disagree_only = FALSE)

  # A click on a column's head sorts by it, a second click the other way.
  app$click(selector = "#rw-results th[data-column='reading']")
  app$wait_for_js("document.querySelector('#rw-results th[data-column=reading]').textContent.includes('\u25b2')")
  expect_identical(page_rows(app)$reading, rep(c("bing", "rep", "yandex"), each = 9))
  app$click(selector = "#rw-results th[data-column='reading']")
  app$wait_for_js("document.querySelector('#rw-results th[data-column=reading]').textContent.includes('\u25bc')")
  expect_identical(page_rows(app)$reading, rep(c("yandex", "rep", "bing"), each = 9))

  # Clicking a row highlights the deciding line of each reading.
  app$click(selector = sprintf("#rw-results tr[data-url='%s'][data-agent='adidxbot'][data-reading='bing']", urls[1]))
  app$wait_for_js("document.querySelector('.rw-view-rep .rw-decides') !== null")
  expect_identical(app$get_js("document.querySelector('.rw-view-rep .rw-decides').dataset.line"),
                   "2")
  expect_identical(app$get_js("document.querySelector('.rw-view-rep .rw-line.rw-group').dataset.line"),
                   "1")
  expect_match(app$get_text(".rw-view-bing .rw-reason"), "no_group")
  expect_identical(app$get_js("document.querySelector('#rw-gutter .rw-decides').textContent"), "2")

  # Editing that line changes the verdict and the highlight.
  app$set_inputs(draft_text = sub("Disallow: /private\n", "Disallow: /priv\n", body))
  app$wait_for_js(paste0("document.querySelector('.rw-view-rep .rw-decides') !== null && ",
                         "document.querySelector('.rw-view-rep .rw-decides').textContent.includes('/priv')"))
  rows <- page_rows(app)
  split <- readings_of(rows, urls[1], "adidxbot")
  expect_identical(split$rule, c("/priv", "\u2013", "\u2013"))
  app$set_inputs(draft_text = sub("Disallow: /private\n", "Disallow: /public\n", body))
  app$wait_for_js("document.querySelector('.rw-view-rep .rw-decides') === null")
  rows <- page_rows(app)
  split <- readings_of(rows, urls[1], "adidxbot")
  expect_identical(split$allowed, c("yes", "\u2013", "yes"))
  expect_match(app$get_text(".rw-view-rep .rw-reason"), "no_matching_rule")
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
  expect_identical(nrow(csv), 3L)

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

test_that("a fetch from a local server shows its outcome, and the draft against it", {
  robots_server()
  app <- start_page("", urls = c("/x", "/y"), agent = "bingbot")
  app$set_inputs(fetch_url = site("crlf"))
  app$click("fetch")
  app$wait_for_js("document.querySelector('.rw-outcome') !== null")
  expect_identical(app$get_text(".rw-outcome"), "ok")
  expect_match(app$get_text(".rw-fetch"), "HTTP 200")
  expect_match(app$get_text("#rw-draft-summary"), "CR LF line ends; from fetch of http://crlf")
  app$set_inputs(draft_text = "User-agent: *\nDisallow: /y\n")
  app$set_inputs(tabs = "changes")
  app$wait_for_js("document.querySelector('.rw-changes-head') !== null")
  expect_match(app$get_text(".rw-changes-head"), "4 verdicts would change")

  app$set_inputs(fetch_url = site("status-404"))
  app$click("fetch")
  app$wait_for_js("document.querySelector('.rw-outcome').textContent == 'unavailable'")
  expect_match(app$get_text(".rw-fetch"), "HTTP 404.*may fetch everything")
  app$wait_for_js("document.querySelector('.rw-changes-head').textContent.includes('2 verdicts')")

  app$set_inputs(fetch_url = "ftp://files.example/")
  app$click("fetch")
  app$wait_for_js("document.querySelector('.rw-fetch li') !== null")
  expect_match(app$get_text(".rw-fetch li"), "http")
  # The page is still working.
  expect_identical(app$get_js("document.querySelectorAll('.shiny-output-error').length"), 0L)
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
  again$wait_for_js("document.querySelectorAll('#rw-results tbody tr').length == 18")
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

test_that("a flood of URLs is cut to the limit without freezing the page", {
  app <- start_page("User-agent: *\nDisallow: /p/1\n", agent = "bingbot")
  app$set_inputs(urls_text = paste0("/p/", seq_len(100000), collapse = "\n"))
  app$wait_for_js("document.getElementById('rw-results-pager') !== null && document.getElementById('rw-results-pager').textContent.includes('60,000')")
  expect_match(app$get_text("#urls_notes"), "100,000 URLs given: the first 20,000 are tested")
  app$click(selector = "#rw-results-pager button[data-page='2']")
  app$wait_for_js("document.getElementById('rw-results-pager').textContent.includes('page 2 of')")
  expect_match(app$get_text("#rw-results-pager"), "Rows 51\u2013100 of 60,000")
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
