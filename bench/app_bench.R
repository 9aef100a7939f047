# The tester page on a real-sized draft: a 500 KB robots.txt, 5,000 URLs and
# 6 crawlers (90,000 verdict rows). Measures, in the server, the draft
# prepared by the three readings, the verdict table, the answer for one URL,
# the diagnostics and one page of the table as HTML, and how often one
# keystroke's work reads the draft in each reading (the goal: once); and in
# Chromium, the time from an edit in the editor (an input event, as a
# keystroke gives) to the redrawn answer, and to the answer and the table
# both: Shiny's debounce of the editor (250 ms), the draft's 500 KB sent to
# the server, the three readings, and the parts drawn. The goal: the answer
# redrawn within 0.35 s (median).
#   Rscript bench/app_bench.R [LIB]
# Needs shiny, shinytest2, chromote and Chromium (CHROMOTE_CHROME,
# /usr/bin/chromium by default).

args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1L) .libPaths(c(normalizePath(args[[1L]]), .libPaths()))
library(ruleward)
if (!nzchar(Sys.getenv("CHROMOTE_CHROME"))) Sys.setenv(CHROMOTE_CHROME = "/usr/bin/chromium")
Sys.setenv(NOT_CRAN = "true")

# A draft the size of a big real file: groups for several crawlers, rules of
# every kind, all within every reading's limits (Bing reads at most 16,384
# rules).
set.seed(1)
rule <- function(n) {
  sprintf("%s: /%s/%s%s", sample(c("Disallow", "Allow"), n, TRUE, c(0.8, 0.2)),
          sample(c("catalog", "search", "user", "static", "api", "archive"), n, TRUE),
          vapply(seq_len(n), function(i) paste(sample(letters, 12, TRUE), collapse = ""), ""),
          sample(c("/", "*.php$", "?session=", "/*/print", ""), n, TRUE))
}
groups <- c("*", "Applebot", "bingbot", "Yandex", "GPTBot", "adidxbot", "examplebot")
lines <- unlist(lapply(groups, function(g) c(sprintf("User-agent: %s", g), rule(2050), "")))
draft <- paste0(paste(lines, collapse = "\n"), "\n")
size <- nchar(draft, "bytes")
rules <- regmatches(lines, regexpr("/[^ ]*$", lines))
urls <- paste0("https://site.example", sub("[*$?].*$", "", sample(rules, 5000, TRUE)),
               sample(c("", "x.html", "?q=1", "page/2"), 5000, TRUE))
agents <- c("adidxbot", "bingbot", "Yandex", "GPTBot", "Applebot", "otherbot")

cat(sprintf("uptime: %s\n", trimws(system("uptime", intern = TRUE))))
best_of <- function(fn, times = 5L) {
  t <- vapply(seq_len(times), function(i) system.time(fn())[["elapsed"]], 0)
  c(best = min(t), median = stats::median(t))
}
bytes <- charToRaw(draft)
body <- ruleward:::prepared_body(bytes)
table <- ruleward:::app_verdicts(body, urls, agents)
stopifnot(nrow(table) == 90000L)
cat(sprintf("draft: %s bytes, %s lines; %s URLs x %d crawlers x 3 readings = %s rows\n",
            format(size, big.mark = ","), format(length(lines), big.mark = ","),
            format(length(urls), big.mark = ","), length(agents),
            format(nrow(table), big.mark = ",")))
print(table(table$reading, table$status))
# What one keystroke asks of the server: the new draft prepared, then every
# part of the page read from it. The routines that read a body's bytes are
# counted, by reading, while it runs; the readings' rows routine reads the
# bodies it was not given prepared, for the reading it names.
readers <- list(
  rep = c("native_rep_prepare", "native_rep_policy_compile", "native_rep_directives_raw",
          "native_rep_validation_raw", "native_collect_directives", "native_validation_parse"),
  yandex = c("native_yandex_prepare", "native_yandex_rows", "native_checked_batch",
             "native_yandex_explain", "native_yandex_info"),
  bing = c("native_bing_prepare", "native_bing_rows", "native_bing_eval_batch",
           "native_bing_explain", "native_bing_info"))
keystroke <- function(bytes) {
  body <- ruleward:::prepared_body(bytes)
  list(ruleward:::app_verdicts(body, urls, agents),
       ruleward:::editor_marks(ruleward:::app_answer(body, urls[[1L]], agents[[1L]])),
       ruleward:::app_diagnostics(body))
}
reads <- new.env()
ns <- asNamespace("ruleward")
for (reading in names(readers)) for (name in readers[[reading]]) {
  suppressMessages(trace(name, where = ns, print = FALSE,
                         tracer = bquote(reads[[.(reading)]] <- (reads[[.(reading)]] %||% 0L) + 1L)))
}
invisible(suppressMessages(trace("native_reading_rows", where = ns, print = FALSE, tracer = quote({
  read <- if (length(policies)) sum(vapply(policies, is.null, NA)) else length(bodies)
  reads[[reading]] <- (reads[[reading]] %||% 0L) + read
}))))
`%||%` <- function(a, b) if (is.null(a)) b else a
invisible(keystroke(c(bytes, charToRaw("Disallow: /x\n"))))
for (reading in names(readers)) for (name in readers[[reading]]) suppressMessages(untrace(name, where = ns))
invisible(suppressMessages(untrace("native_reading_rows", where = ns)))
cat(sprintf("one keystroke's server work reads the draft: %s\n",
            paste(sprintf("%s %d", names(readers),
                          vapply(names(readers), function(r) reads[[r]] %||% 0L, 0L)),
                  collapse = ", ")))
prepare <- best_of(function() ruleward:::prepared_body(bytes))
server <- best_of(function() ruleward:::app_verdicts(body, urls, agents))
answer <- best_of(function() ruleward:::app_answer(body, urls[[1L]], agents[[1L]]))
whole <- best_of(function() keystroke(bytes))
html <- best_of(function() {
  shown <- ruleward:::app_table(table)
  ruleward:::html_table("results", ruleward:::sort_rows(shown, list(column = "url", desc = FALSE)),
                        c("url", "agent", "reading", "allowed", "line", "rule", "status", "agree"),
                        1L, NULL, "", "")
})
cat(sprintf("server, the draft prepared by the three readings: best %.3f s, median %.3f s\n",
            prepare[["best"]], prepare[["median"]]))
cat(sprintf("server, verdict table: best %.3f s, median %.3f s\n", server[["best"]],
            server[["median"]]))
cat(sprintf("server, answer for one URL: best %.3f s, median %.3f s\n", answer[["best"]],
            answer[["median"]]))
cat(sprintf("server, folded, sorted page as HTML: best %.3f s, median %.3f s\n", html[["best"]],
            html[["median"]]))
cat(sprintf(paste0("server, one keystroke (prepared, verdicts, answer and marks, diagnostics): ",
                   "best %.3f s, median %.3f s\n"), whole[["best"]], whole[["median"]]))

# The page in Chromium, started as `Rscript -e 'ruleward::robots_app()'` would.
dir <- tempfile("robots-app")
dir.create(dir)
path <- file.path(dir, "robots.txt")
writeBin(bytes, path)
saveRDS(list(urls = urls, agent = agents), file.path(dir, "args.rds"))
writeLines(c("args <- readRDS(\"args.rds\")",
             "do.call(ruleward::robots_app, c(list(ruleward::robots_read(\"robots.txt\")), args))"),
           file.path(dir, "app.R"))
app <- shinytest2::AppDriver$new(dir, load_timeout = 120000, timeout = 60000)
app$wait_for_js("document.getElementById('rw-results-pager') !== null", timeout = 60000)
stopifnot(grepl("Rows 1", app$get_text("#rw-results-pager")))

# An edit as a keystroke makes it: the editor's value changed and an input
# event; the clock stops when the answer at the top and the verdicts table
# have both been drawn again.
app$run_js(paste0(
  "window.rwEdit = function(at, remove, insert) { return new Promise(function(resolve) {",
  "  var t0 = performance.now();",
  "  var marks = {};",
  "  $(document).on('shiny:inputchanged.rwbench', function(e) {",
  "    if (e.name === 'draft_text' && !marks.sent) marks.sent = performance.now() - t0; });",
  "  $(document).on('shiny:busy.rwbench', function(e) {",
  "    if (!marks.busy) marks.busy = performance.now() - t0; });",
  "  var waiting = {results: true, answer: true};",
  "  $(document).on('shiny:value.rwbench', function(e) {",
  "    if (!waiting[e.name]) return;",
  "    delete waiting[e.name];",
  "    marks[e.name] = performance.now() - t0;",
  "    if (Object.keys(waiting).length) return;",
  "    $(document).off('.rwbench');",
  "    setTimeout(function() { marks.drawn = performance.now() - t0; window.rwMarks = marks; resolve(marks); }, 0);",
  "  });",
  "  var ta = document.querySelector('#draft_text textarea.rw-chunk');",
  "  ta.setRangeText(insert, at, at + remove);",
  "  ta.dispatchEvent(new InputEvent('input', {bubbles: true, inputType: 'insertText'}));",
  "}); };"))
# Keystrokes into the first rule: one character typed, then taken back,
# with a pause between edits as a person reading the verdicts makes (the
# page's address is also brought up to date a second after an edit).
at <- regexpr("Disallow: /", draft, fixed = TRUE)[[1L]] + nchar("Disallow: /") - 1L
keystrokes <- function() {
  marks <- lapply(seq_len(10), function(i) {
    Sys.sleep(1.5)
    call <- if (i %% 2L) sprintf("rwEdit(%d, 0, 'x')", at) else sprintf("rwEdit(%d, 1, '')", at)
    out <- app$get_js(call, timeout = 60000)
    if (nzchar(Sys.getenv("RW_BENCH_TRACE"))) str(out)
    out
  })
  list(answer = vapply(marks, function(m) m$answer, 0),
       drawn = vapply(marks, function(m) m$drawn, 0))
}
report <- function(label, ms) {
  cat(sprintf("browser, %s (10 edits, 250 ms of debounce included): best %.0f ms, median %.0f ms, worst %.0f ms\n",
              label, min(ms), stats::median(ms), max(ms)))
}
ms <- keystrokes()
report("keystroke to redrawn answer", ms$answer)
report("keystroke to redrawn answer and table", ms$drawn)
app$stop()
cat(sprintf("uptime: %s\n", trimws(system("uptime", intern = TRUE))))
