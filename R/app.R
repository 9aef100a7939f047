#' Try a robots.txt draft in the browser
#'
#' Opens a local web page for testing a robots.txt file before it is
#' published: type a URL, pick a crawler, and see at once whether each of
#' the three readings (REP, Yandex, Bing) allows it, the line that decides
#' highlighted in the draft, and why in plain words. Below, the verdicts for
#' many URLs and crawlers, what each reading finds wrong in the file, and
#' what publishing the draft would change against the live file.
#'
#' @section The page:
#' * **Test a URL** (at the top, beside the draft): a URL and a crawler; for
#'   each reading, allowed or not, the deciding line and the reason, with
#'   the lines that took part. After a fetch, the live file's answer stands
#'   beside the draft's.
#' * **Draft**: an editor with line numbers, the deciding lines marked. A
#'   file loaded from an upload or the bundled examples keeps its exact
#'   bytes (a byte-order mark, CR LF line ends, Latin-1 text) until it is
#'   edited; an edited draft keeps the file's line ends, byte-order mark and
#'   encoding where its text allows it. "Download draft" saves those bytes. A
#'   file holding NUL bytes is shown but not editable.
#' * **Live file**: "Fetch" gets a site's robots.txt the way
#'   [robots_fetch()] does and keeps it beside the draft, never in its
#'   place; its outcome (unavailable, unreachable, rate-limited, cut short,
#'   an HTML page) is shown with what it means for crawlers, and applied to
#'   the live verdicts. "Edit the live file" copies it into the draft.
#' * **Verdicts**: URLs, one per line (full URLs or paths: the Yandex and
#'   Bing readings need a URL with `://` or a path beginning with `/`; at
#'   most 20,000 are tested), and crawlers: presets and names of your own.
#'   A name that is not a product token (letters, digits, `-` and `_`, such
#'   as `GPTBot`; not `GPTBot/1.0`) is tested as given, with a note. One row
#'   per URL, crawler and reading; a reading that does not read robots.txt
#'   for a crawler gives no rows for it, only a note. Filter by crawler,
#'   reading, verdict, or rows where the readings disagree (`agree` compares
#'   the readings that evaluated the row); sort by a column, page through,
#'   download the rows as CSV. Selecting a row (a click, or Enter on its URL;
#'   the arrow keys move between rows) shows its answer at the top.
#' * **Diagnostics**: what each reading finds in the file, in plain words,
#'   each line linked to the editor.
#' * **Draft vs live**: the verdicts that publishing the draft would change,
#'   grouped as [robots_changes()] groups them (by the line that causes
#'   them, the draft's else the live file's, and by crawler, largest
#'   first), filtered by crawler, reading and cause; each group unfolds to
#'   its URLs.
#'
#' The page's address keeps the draft, the URLs and the crawlers, so a
#' reload or a shared link brings them back; a draft too big for an address
#' (links are kept under 8,000 characters) is left out, and the page says
#' so.
#'
#' @section Safety:
#' The page answers only itself: a connection from a page of another origin
#' (another site, or another port of this machine) is refused. Fetches go
#' only to the site asked for: a redirect to another site is not followed
#' but offered, and unless `fetch_local = TRUE`, a host that is or resolves
#' to an address of this machine or of a private network is refused, so that
#' no page can use the tester to read local services.
#'
#' @param robots The file to start with: a body as [rep_verdicts()] takes it
#'   (a string, a raw vector, a `robots` object from [robots_read()] or
#'   [robots_fetch()]). A fetched object is the live file, and its body
#'   (when it has one) the first draft. `NULL` starts with a bundled example.
#' @param urls URLs (or paths) to start with, a character vector; `NULL`
#'   gives a few that suit the example. The first is the one tested at the
#'   top.
#' @param agent Crawler names to start with; `NULL` picks `adidxbot`,
#'   `bingbot`, `Yandex`, `GPTBot` and `otherbot`. The first is the one
#'   tested at the top.
#' @param host The address to listen on: `"127.0.0.1"` keeps the page on
#'   this machine. The page answers requests for that address (and for
#'   `localhost`, on `"127.0.0.1"`, `"::1"` and `"localhost"`) at its port
#'   only; any other address (`"0.0.0.0"`, a network address) needs the
#'   names the page is reached by in `allowed_hosts`.
#' @param allowed_hosts Host names (optionally `name:port`) the page may be
#'   reached by besides its own loopback address: a character vector, needed
#'   when `host` is not a loopback address. A name without a port is
#'   accepted at the page's port or with none (as a proxy in front of the
#'   page may send it).
#' @param fetch_local `TRUE` to let the page fetch robots.txt from this
#'   machine and private networks (`localhost`, `127.0.0.1`, `10.x`,
#'   `192.168.x`, ...), for testing a site served there.
#' @param ... Passed to [shiny::runApp()] when the app runs, for example
#'   `port` and `launch.browser`.
#' @return A Shiny app object; printing it (as happens at the console, or
#'   with `Rscript -e 'ruleward::robots_app()'`) runs the app until it is
#'   stopped. [shiny::runApp()] runs it too.
#' @seealso [robots_explain()], [robots_verdicts()] and
#'   [robots_diagnostics()] for the same answers as data.
#' @export
#' @examples
#' if (interactive() && requireNamespace("shiny", quietly = TRUE)) {
#'   robots_app()
#'
#'   # A file of your own, some URLs, and a port to reach the page on.
#'   shop <- robots_read(system.file("extdata", "shop.txt", package = "ruleward"))
#'   robots_app(shop, c("https://shop.example/cart/", "/search?q=socks"), port = 8080)
#' }
#' # From a shell:  Rscript -e 'ruleward::robots_app(port = 8080)'
robots_app <- function(robots = NULL, urls = NULL, agent = NULL, host = "127.0.0.1",
                       fetch_local = FALSE, allowed_hosts = NULL, ...) {
  if (!requireNamespace("shiny", quietly = TRUE)) {
    stop(paste0("robots_app() needs the shiny package: install it with ",
                "install.packages(\"shiny\") (on Debian: apt install r-cran-shiny)."),
         call. = FALSE)
  }
  host <- check_string(host)
  fetch_local <- check_flag(fetch_local)
  allowed_hosts <- check_allowed_hosts(allowed_hosts, host)
  start <- app_start(robots, urls, agent)
  start$host <- host
  start$allowed_hosts <- allowed_hosts
  start$fetch_local <- fetch_local
  # Uploads up to the limit while the app runs, and the option as it was
  # afterwards.
  on_start <- function() {
    old <- options(shiny.maxRequestSize = app_limits$upload)
    shiny::onStop(function() options(old))
  }
  shiny::shinyApp(app_ui(start), app_server(start), onStart = on_start,
                  enableBookmarking = "url", options = c(list(host = host), list(...)))
}

# Limits that keep the page responsive and its address shareable. A draft
# from a link is held to the upload limit, and a link's packed values to
# the address limit, before anything is decoded.
app_limits <- list(urls = 20000L, agents = 20L, page = 50L, address = 8000L,
                   upload = 10 * 1024^2, draft = 10 * 1024^2, fetch_seconds = 10)

# Line ends as the page names them.
eol_name <- c("\n" = "LF", "\r\n" = "CRLF")

eol_bytes <- c(LF = "\n", CRLF = "\r\n")

# The crawlers offered as presets, by kind: the readings' own (from their
# descriptions), other search crawlers, AI crawlers.
app_presets <- function() list(
  own = unique(unlist(lapply(reading_names, reading_crawlers), use.names = FALSE)),
  search = c("Applebot", "DuckDuckBot", "Baiduspider"),
  ai = c("GPTBot", "ClaudeBot", "CCBot", "Applebot-Extended", "PerplexityBot", "Bytespider")
)

app_preset_labels <- c(own = "The readings' own crawlers", search = "Other search crawlers",
                       ai = "AI crawlers")

app_examples <- function() {
  files <- list.files(system.file("extdata", package = "ruleward"), pattern = "[.]txt$",
                      full.names = TRUE)
  stats::setNames(files, basename(files))
}

# What the page starts with: the draft's source, its text, the URLs, the
# crawlers, and the live file when the body was fetched. A fetched file
# without a body (unavailable, unreachable) is the live file only: the
# draft starts empty.
app_start <- function(robots, urls, agent) {
  live <- NULL
  if (is.null(robots)) {
    path <- app_examples()[["three-readings.txt"]]
    source <- draft_source(read_file(path)$bytes, "example three-readings.txt")
    if (is.null(urls)) {
      urls <- c("https://example.org/private/report", "https://example.org/",
                "https://example.org/private/press/2024", "https://example.org/search?q=rain",
                "https://example.org/search/help", "https://example.org/drafts/plan.html",
                "https://example.org/files/annual.pdf", "https://example.org/shop/cart?id=7")
    }
  } else {
    # One fetched site comes as a list of one.
    if (inherits(robots, "robots_list") && length(robots) == 1L) robots <- robots[[1L]]
    input <- robots_one(robots)
    origin <- if (is_robots(robots)) robots$source else "the robots argument"
    if (is_robots(robots) && !is.na(robots$url %||% NA)) live <- robots
    if (!is.null(live) && live$status != "ok") origin <- "a new file"
    source <- draft_source(input$bytes[[1L]], origin)
  }
  urls <- check_character(urls %||% character(), "urls", allow_na = FALSE)
  agent <- agent %||% c("adidxbot", "bingbot", "Yandex", "GPTBot", "otherbot")
  agent <- check_character(agent, "agent", allow_na = FALSE)
  list(source = source, urls = urls, agent = agent, live = live)
}

# ---- The page ---------------------------------------------------------------

app_ui <- function(start) {
  force(start)
  function(request) {
    refusal <- origin_refusal(request, start$host, start$allowed_hosts)
    if (!is.null(refusal)) return(shiny::tags$p(refusal))
    kinds <- app_presets()
    presets <- unlist(kinds, use.names = FALSE)
    shiny::fluidPage(
      title = "robots.txt tester", lang = "en",
      shiny::tags$head(
        shiny::tags$style(shiny::HTML(app_asset("app.css"))),
        shiny::tags$script(shiny::HTML(app_asset("app.js")))
      ),
      shiny::tags$datalist(id = "rw-agent-list",
                           lapply(unique(c(start$agent, presets)),
                                  function(a) shiny::tags$option(value = a))),
      shiny::tags$header(shiny::h1("robots.txt tester",
                                   shiny::tags$small(" three readings of one draft"))),
      shiny::tags$main(
        class = "rw-top",
        shiny::div(class = "col-md-5 rw-answer-col", answer_ui(start)),
        shiny::div(
          class = "col-md-7 rw-draft-col",
          draft_ui(start, names(app_examples())),
          live_ui(),
          shiny::tabsetPanel(
            id = "tabs",
            verdicts_tab(start, kinds, intersect(start$agent, presets),
                         setdiff(start$agent, presets)),
            diagnostics_tab(),
            changes_tab()
          ),
          shiny::uiOutput("share_notes")
        )
      )
    )
  }
}

app_server <- function(start) {
  force(start)
  function(input, output, session) {
    # (A test's mock session has no request, and warns that it has none.)
    refusal <- origin_refusal(suppressWarnings(session$request), start$host,
                              start$allowed_hosts)
    if (!is.null(refusal)) {
      message(refusal)
      session$close()
      return(invisible())
    }
    # The page's parts, each a module of its own over the same inputs: they
    # keep the ids the page has always had (its address, its script and its
    # tests name them), so they share the page's namespace rather than each
    # having one. What they share is handed from one to the next.
    live <- shiny::reactiveVal(start$live)
    drafted <- draft_server(input, output, session, start, live)
    source <- drafted$source
    draft <- drafted$draft
    # Each file prepared once per reading: every part of the page asks it.
    draft_body <- shiny::reactive(prepared_body(draft()))
    live_body <- live_server(input, output, session, start, live, drafted$load_draft)
    tables <- table_server(input, output, session, live, draft_body, live_body)
    urls <- tables$urls
    agents <- tables$agents
    results <- tables$results
    live_results <- tables$live_results
    shown <- tables$shown
    answer <- answer_server(input, output, session, draft_body, live_body)
    diagnostics_server(input, output, session, draft, draft_body)
    changes <- changes_server(input, output, session, tables, live, draft_body, live_body)
    share_server(input, output, session, drafted, agents)
  }
}

app_asset <- function(name) {
  path <- system.file("app", name, package = "ruleward")
  paste(readLines(path, encoding = "UTF-8", warn = FALSE), collapse = "\n")
}
