# ---- The live file ------------------------------------------------------------

# The live file: a site to fetch it from, and its outcome.
live_ui <- function() {
  shiny::tags$section(
    `aria-labelledby` = "rw-live-title",
    shiny::h2(id = "rw-live-title", "Live file"),
    shiny::div(
      class = "rw-load",
      shiny::textInput("fetch_url", "Site to fetch robots.txt from",
                       placeholder = "https://site.example/", width = "280px"),
      shiny::actionButton("fetch", "Fetch", class = "rw-end")
    ),
    shiny::uiOutput("fetch_status")
  )
}

# The live file: fetched beside the draft, never into it; a redirect to
# another site waits for the person's word. The value: the live file
# prepared once per reading (NULL without one).
live_server <- function(input, output, session, start, live, load_draft) {
  fetched <- shiny::reactiveVal(if (!is.null(start$live)) list(site = start$live))
  approved <- shiny::reactiveVal(character())
  fetch_live <- function(url) {
    got <- app_fetch(url, start$fetch_local, approved())
    fetched(got)
    if (!is.null(got$site)) live(got$site)
  }
  shiny::observeEvent(input$fetch, fetch_live(input$fetch_url))
  shiny::observeEvent(input$follow_redirect, {
    f <- fetched()
    if (is.null(f$ask)) return()
    approved(c(approved(), f$ask$url))
    fetch_live(f$url)
  })
  shiny::observeEvent(input$use_live, {
    site <- live()
    if (!is.null(site) && site$status == "ok") {
      load_draft(site$bytes, sprintf("live file %s", site$source))
    }
  })
  output$fetch_status <- shiny::renderUI(html_fetch(fetched(), live()))
  shiny::reactive({
    site <- live()
    if (is.null(site)) return(NULL)
    prepared_body(site)
  })
}

# A fetch from the page: the site's robots.txt, fetched as robots_fetch()
# does (no cache), under the page's address rules. The answer: `site` (the
# live file), `error` (a message and no fetch), or `ask` (a redirect to
# another site, offered to the person), and `url` as given.
app_fetch <- function(url, fetch_local, approved = character()) {
  url <- trimws(url %||% "")
  if (!nzchar(url)) return(list(error = "Give a site's URL to fetch its robots.txt."))
  origin <- tryCatch(url_origin(url, "fetch_url"), error = function(e) e)
  if (inherits(origin, "error")) {
    return(list(error = sprintf("%s is not a site to fetch from: give an http or https URL.",
                                show_string(url))))
  }
  site <- fetch_sites(origin, default_agent(), app_limits$fetch_seconds, 2L, 20L, FALSE,
                      vet = app_vet(fetch_local, approved))[[1L]]
  stopped <- attr(site, "stopped")
  attributes(site) <- attributes(site)[c("names", "class")]
  if (isTRUE(stopped$ask)) {
    return(list(ask = stopped, url = url, from = site$url))
  }
  if (isTRUE(stopped$local)) return(list(error = paste0(upper_first(stopped$stop), ".")))
  list(site = site, url = url)
}

# The live file: where it came from, its outcome and what the outcome
# means for crawlers (from the outcome table), what else is worth knowing
# about it (cut short, an HTML page), or the redirect to another site that
# waits for the person's word.
html_fetch <- function(f, site) {
  if (!is.null(f$error)) return(app_notes(list(f$error), "rw-fetch rw-error"))
  if (!is.null(f$ask)) {
    return(shiny::div(
      class = "rw-fetch rw-ask",
      shiny::p(sprintf("%s redirects to %s, on another site: not followed.",
                       f$from, f$ask$url)),
      shiny::actionButton("follow_redirect", sprintf("Follow it to %s", url_origin(f$ask$url)))
    ))
  }
  if (is.null(site)) {
    return(shiny::p(class = "rw-hint", paste0(
      "Fetch a site's robots.txt to see what crawlers do now beside what the draft would ",
      "make them do.")))
  }
  detail <- c(if (!is.na(site$http_status)) sprintf("HTTP %d", site$http_status),
              if (!is.na(site$redirects) && site$redirects > 0L) {
                sprintf("after %s", plural(site$redirects, "redirect"))
              },
              if (site$status == "ok") format_bytes(site$size),
              if (!is.na(site$error) && !isTRUE(site$truncated)) site$error)
  flags <- list(
    if (isTRUE(site$truncated)) {
      sprintf("The body was cut at %s: rules past the cut are not read.", format_bytes(site$size))
    },
    if (isTRUE(site$html)) {
      "It looks like an HTML page, not robots.txt: read as rules all the same, it mostly holds none."
    }
  )
  shiny::div(
    class = paste("rw-fetch", paste0("rw-", site$status)),
    shiny::p(shiny::tags$b(site$source), ": ", shiny::span(class = "rw-outcome", site$status),
             sprintf(" (%s): %s.", paste(detail, collapse = ", "), outcome_meaning(site$status))),
    app_notes(flags),
    if (site$status == "ok") {
      shiny::actionButton("use_live", "Edit the live file", class = "btn-sm",
                          title = "Copy the live file into the draft")
    }
  )
}

# ---- Where fetches may go ---------------------------------------------------

# The address checks of the page's fetches, as robots_fetch()'s `vet`:
# a redirect to another site is not followed but offered to the person
# (unless they approved it: `approved`), and without `fetch_local` a host
# that is or resolves to an address of this machine or a private network is
# refused, the address that was checked being the one curl then connects
# to.
app_vet <- function(fetch_local, approved = character(), lookup = curl::nslookup) {
  function(url, from) {
    if (!is.null(from) && !same_site(url, from) && !(url %in% approved)) {
      return(list(stop = sprintf("redirect to another site (%s) not followed", url),
                  ask = TRUE))
    }
    if (fetch_local) return(NULL)
    parts <- url_parts(url)
    local <- sprintf(paste0("not fetched: %s is on this machine or a private network; start the page ",
                            "with robots_app(fetch_local = TRUE) to fetch from there"),
                     parts$host)
    # curl connects to a name in its ASCII form, so that is the name looked
    # up, and the one the pinned address is keyed by.
    name <- ascii_host(gsub("^\\[|\\]$", "", parts$host))
    if (is.na(name)) {
      return(list(stop = sprintf(paste0("the host name %s cannot be written in ASCII (IDNA) ",
                                        "form here: install the urltools package"), parts$host),
                  status = "unreachable"))
    }
    if (name == "localhost" || endsWith(name, ".localhost")) {
      return(list(stop = local, local = TRUE))
    }
    addresses <- lookup(name, multiple = TRUE, error = FALSE)
    if (!length(addresses)) {
      return(list(stop = sprintf("the host name %s was not found", parts$host),
                  status = "unreachable"))
    }
    if (any(is_local_address(addresses))) return(list(stop = local, local = TRUE))
    # An address given as such needs no pinning.
    if (identical(addresses, name)) return(NULL)
    pin_host <- if (grepl(":", name)) sprintf("[%s]", name) else name
    list(options = list(resolve = sprintf("%s:%d:%s", pin_host, parts$port,
                                          if (grepl(":", addresses[[1L]])) {
                                            sprintf("[%s]", addresses[[1L]])
                                          } else {
                                            addresses[[1L]]
                                          })))
  }
}

# A host name in the ASCII form DNS and curl use: lower-cased, each label
# that is not ASCII written as IDNA's "xn--" Punycode (urltools); NA when
# that is needed and urltools is missing.
ascii_host <- function(host) {
  labels <- strsplit(enc2utf8(host), ".", fixed = TRUE)[[1L]]
  wide <- grepl("[^\\x01-\\x7f]", labels, perl = TRUE, useBytes = TRUE)
  labels[!wide] <- ascii_lower(labels[!wide])
  if (any(wide)) {
    if (!requireNamespace("urltools", quietly = TRUE)) return(NA_character_)
    labels[wide] <- urltools::puny_encode(tolower(labels[wide]))
  }
  paste(labels, collapse = ".")
}

# The scheme, host and port of an http(s) URL.
url_parts <- function(url) {
  origin <- url_origin(url)
  scheme <- sub("://.*$", "", origin)
  rest <- sub("^[^:]*://", "", origin)
  port <- regmatches(rest, regexpr(":[0-9]+$", rest))
  host <- if (length(port)) substring(rest, 1L, nchar(rest) - nchar(port)) else rest
  port <- if (length(port)) as.integer(substring(port, 2L)) else
    if (scheme == "https") 443L else 80L
  list(scheme = scheme, host = host, port = port)
}

# One site: the same host, and the same port or each scheme's own (http to
# https on the same host stays within the site).
same_site <- function(a, b) {
  a <- url_parts(a)
  b <- url_parts(b)
  default <- function(p) p$port == if (p$scheme == "https") 443L else 80L
  a$host == b$host && (a$port == b$port || (default(a) && default(b)))
}

# Addresses of this machine, of private networks, link-local and shared
# ranges, and the unspecified ones: none of them a public site's.
is_local_address <- function(x) {
  vapply(ascii_lower(x), function(a) {
    mapped <- regmatches(a, regexpr("^::ffff:[0-9.]+$", a))
    if (length(mapped)) a <- sub("^::ffff:", "", a)
    if (grepl("^[0-9.]+$", a)) {
      o <- as.integer(strsplit(a, ".", fixed = TRUE)[[1L]])
      if (length(o) != 4L || anyNA(o)) return(TRUE)
      return(o[1] %in% c(0L, 10L, 127L) || o[1] >= 224L ||
               (o[1] == 169L && o[2] == 254L) || (o[1] == 172L && o[2] %in% 16:31) ||
               (o[1] == 192L && o[2] == 168L) || (o[1] == 100L && o[2] %in% 64:127))
    }
    a %in% c("::", "::1") || grepl("^f[cd]|^fe[89ab]", a)
  }, NA, USE.NAMES = FALSE)
}
