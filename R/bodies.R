# Bodies, URLs and crawler names as every reading takes them.
#
# `robots` may be one body (a string, a raw vector, a "robots" object, a
# compiled "rep_policy") or many (a character vector of bodies, a list of any
# of those, a "robots_list"). Strings are taken byte for byte: never
# translated, so a Latin-1 file read into a string keeps its bytes.

# Normalises `robots` into parallel lists: the exact bytes of each body, the
# compiled REP policy where one was given, the fetch outcome of each body (NA
# for bodies that were not fetched) and a label per body (NULL when there is
# one unnamed body).
robots_input <- function(robots, arg = "robots") {
  items <- robots_items(robots, arg)
  n <- length(items)
  bytes <- vector("list", n)
  compiled <- vector("list", n)
  outcome <- rep(NA_character_, n)
  sources <- rep(NA_character_, n)
  for (i in seq_len(n)) {
    item <- items[[i]]
    if (inherits(item, "rep_policy")) {
      check_policy_object(item, if (inherits(robots, "rep_policy")) arg else sprintf("%s[[%d]]", arg, i))
      compiled[i] <- list(item)
      bytes[[i]] <- item$bytes
      outcome[i] <- item$status %||% NA_character_
      sources[i] <- item$source %||% NA_character_
    } else if (inherits(item, "robots")) {
      check_robots_object(item, if (is_robots(robots)) arg else sprintf("%s[[%d]]", arg, i))
      bytes[[i]] <- item$bytes
      outcome[i] <- item$status
      sources[i] <- item$source %||% NA_character_
    } else {
      bytes[[i]] <- item
    }
  }
  outcome[outcome %in% "ok"] <- NA_character_
  origins <- body_origins(names(items), sources)
  # Several bodies are told apart by their names, else their sources, else
  # their positions; one unnamed body needs no label.
  labels <- names(items)
  if (is.null(labels) && n > 1L) labels <- sources
  if (!is.null(labels)) {
    unnamed <- is.na(labels) | labels == ""
    labels[unnamed] <- as.character(which(unnamed))
  }
  list(bytes = bytes, compiled = compiled, outcome = outcome, labels = labels,
       origins = origins)
}

# The site each body is for: its name when that is an origin
# ("https://a.example", as robots_fetch() names them), else the origin of
# the URL it was fetched from; NA when neither says.
body_origins <- function(labels, sources) {
  origin_like <- "^[Hh][Tt][Tt][Pp][Ss]?://[^/?#]+/?$"
  out <- rep(NA_character_, length(sources))
  if (!is.null(labels)) {
    named <- !is.na(labels) & grepl(origin_like, labels, useBytes = TRUE)
    out[named] <- url_origins_or_na(labels[named])
  }
  fetched <- is.na(out) & !is.na(sources)
  if (any(fetched)) out[fetched] <- url_origins_or_na(sources[fetched])
  out
}

# The bodies of `robots` as a list whose elements are raw vectors, "robots"
# objects or "rep_policy" objects, names kept.
robots_items <- function(robots, arg) {
  if (inherits(robots, "robots") || inherits(robots, "rep_policy") || is.raw(robots)) {
    return(list(robots))
  }
  if (is.character(robots)) {
    if (anyNA(robots)) stop(sprintf("`%s` must not contain NA.", arg), call. = FALSE)
    # Text in I() is a body by the caller's word.
    if (length(robots) == 1L && !inherits(robots, "AsIs")) check_not_path_or_url(robots, arg)
    check_not_lines(robots, arg)
    # Bodies repeat across rows: each distinct string is turned into bytes
    # once, and the rows share them.
    distinct <- unique(robots)
    out <- lapply(distinct, charToRaw)[match(robots, distinct)]
    names(out) <- names(robots)
    return(out)
  }
  if (is.list(robots) && !is.object(robots) || inherits(robots, "robots_list")) {
    robots <- unclass(robots)
    ok <- vapply(robots, function(x) {
      is.raw(x) || inherits(x, "robots") || inherits(x, "rep_policy") ||
        (is.character(x) && length(x) == 1L && !is.na(x))
    }, logical(1))
    if (!all(ok)) {
      bad <- which(!ok)[1L]
      stop(sprintf(paste0("`%s[[%d]]` must be a body (a single string, a raw vector, a ",
                          "robots object or a compiled policy), not %s."),
                   arg, bad, describe(robots[[bad]])), call. = FALSE)
    }
    text <- vapply(robots, is.character, logical(1))
    robots[text] <- lapply(robots[text], charToRaw)
    return(robots)
  }
  stop(sprintf(paste0("`%s` must be a robots.txt body (a string or a raw vector), several ",
                      "bodies (a character vector or a list), or robots objects from ",
                      "robots_read() or robots_fetch(), not %s."), arg, describe(robots)),
       call. = FALSE)
}

# One body for the functions that describe a single file: its bytes.
robots_one <- function(robots, arg = "robots") {
  input <- robots_input(robots, arg)
  if (length(input$bytes) != 1L) {
    stop(sprintf("`%s` must hold one robots.txt body, not %d.", arg, length(input$bytes)),
         call. = FALSE)
  }
  input
}

# Distinct bodies: an index per body into the list of first occurrences, so
# each distinct body is parsed once. Bodies are told apart by their bytes
# (hashed in native code; the same R object is recognised without reading
# it), never by converting them to text.
distinct_bodies <- function(bytes) {
  if (length(bytes) <= 1L) return(list(first = seq_along(bytes), index = seq_along(bytes)))
  firsts <- native_distinct_bodies(bytes)
  first <- which(firsts == seq_along(firsts))
  list(first = first, index = match(firsts, first))
}

# URLs: a character vector, or a list of raw vectors for exact bytes. Every
# function that takes URLs comes through here, and every reading then reads
# them by one rule (see request_target()): an input that is neither a path
# nor a URL with a scheme is read as "host/path", with a warning.
check_urls <- function(urls, arg = "urls") {
  check_not_frame(urls, arg)
  if (is.character(urls) && !is.object(urls)) return(warn_url_guesses(urls, arg))
  if (is.raw(urls)) return(warn_url_guesses(list(urls), arg))
  if (is.list(urls) && !is.object(urls)) {
    ok <- vapply(urls, is.raw, logical(1))
    if (all(ok)) return(warn_url_guesses(urls, arg))
    stop(sprintf("`%s[[%d]]` must be a raw vector, not %s.", arg, which(!ok)[1L],
                 describe(urls[[which(!ok)[1L]]])), call. = FALSE)
  }
  stop(sprintf("`%s` must be a character vector (or a list of raw vectors), not %s.",
               arg, describe(urls)), call. = FALSE)
}

# A data frame where URLs are expected: the message names the column to
# pass (one called "url", else the first text column).
check_not_frame <- function(urls, arg) {
  if (!is.data.frame(urls)) return(invisible(urls))
  text <- names(urls)[vapply(urls, is.character, NA)]
  pick <- if ("url" %in% text) "url" else if (length(text)) text[[1L]] else "url"
  stop(sprintf(paste0("`%s` must be a character vector of URLs, not a data frame: pass one ",
                      "of its columns, such as `%s$%s`."), arg, arg, pick), call. = FALSE)
}

# Inputs without a scheme that do not start with "/" ("a.example/private/x")
# are read as host and path by every reading; the caller hears of it, with
# the first such input and what it was read as.
warn_url_guesses <- function(urls, arg) {
  guessed <- native_url_guesses(urls)
  if (length(guessed)) {
    first <- urls[[guessed[[1L]]]]
    target <- targets_of(urls[guessed[[1L]]])[[1L]]
    if (is.raw(first)) {
      first <- rawToChar(first[first != as.raw(0L)])
      target <- rawToChar(target[target != as.raw(0L)])
    }
    warning(sprintf(paste0("`%s` holds %s without a scheme that %s not start with \"/\" ",
                           "(such as %s): read as host and path, so its target is %s. Give ",
                           "full URLs (\"https://host/path\") or paths (\"/path\")."),
                    arg, plural(length(guessed), "input"),
                    if (length(guessed) == 1L) "does" else "do",
                    show_string(first, 60L), show_string(target, 60L)), call. = FALSE)
  }
  urls
}

check_agents <- function(agent, arg = "agent") {
  if (!is.character(agent) || is.object(agent)) {
    stop(sprintf("`%s` must be a character vector of crawler names, not %s.", arg,
                 describe(agent)), call. = FALSE)
  }
  if (length(agent) == 0L) {
    stop(sprintf("`%s` must name at least one crawler.", arg), call. = FALSE)
  }
  if (anyNA(agent)) stop(sprintf("`%s` must not contain NA.", arg), call. = FALSE)
  warn_not_tokens(agent, arg)
  agent
}

# Crawlers name themselves in robots.txt by a product token; a full
# user-agent string never names a group, so its answers come from the `*`
# groups alone. Such names are answered, with a warning naming the token.
warn_not_tokens <- function(agent, arg) {
  bad <- unique(agent[!is_product_token(agent)])
  if (!length(bad)) return(invisible())
  shown <- vapply(bad, function(a) {
    token <- product_token_of(a)
    sprintf("%s%s", show_string(a, 60L),
            if (is.na(token)) "" else sprintf(" (use %s)", show_string(token)))
  }, "", USE.NAMES = FALSE)
  warning(sprintf(paste0("`%s` holds %s, so no group can name %s and only the `*` rules ",
                         "apply: %s."), arg,
                  if (length(bad) == 1L) "a name that is not a product token" else
                    "names that are not product tokens",
                  if (length(bad) == 1L) "it" else "them",
                  paste(shown, collapse = ", ")), call. = FALSE)
}

# Letters, digits, "-" and "_" (RFC 9309's token without digits is too
# narrow for names in use, such as MJ12bot), or "*".
is_product_token <- function(x) grepl("^([A-Za-z0-9_-]+|\\*)$", x, useBytes = TRUE)

# The token a crawler would be named by in robots.txt: the one after
# "compatible;" in a browser-style string, else the leading one.
product_token_of <- function(agent) {
  s <- agent
  Encoding(s) <- "bytes"
  compatible <- regmatches(s, regexec("compatible;\\s*([A-Za-z0-9_-]+)", s, useBytes = TRUE))[[1L]]
  token <- if (length(compatible)) compatible[2L] else
    regmatches(s, regexec("^\\s*([A-Za-z0-9_-]+)", s, useBytes = TRUE))[[1L]][2L]
  if (length(token) == 0L || is.na(token) || identical(token, agent)) NA_character_ else token
}

# How files and URLs are paired: "site" (each URL with the file of its own
# origin), "each" (element by element, one of them recycled when it has
# length 1) or "all" (every file with every URL). "auto" is "site" when
# several files are given and every one knows its origin, else "each".
pairings <- c("auto", "site", "each", "all")

# The origin of each URL, as url_origin() gives it, NA for strings without
# one (paths, NA, other schemes, malformed authorities); cut in native code.
url_origins_or_na <- function(urls) {
  native_url_origins(urls_as_text(urls), FALSE)
}

# URLs as strings for finding their origins: raw URLs as their bytes
# (NULs dropped, as no string holds one), marked as bytes.
urls_as_text <- function(urls) {
  if (!is.list(urls)) return(urls)
  vapply(urls, function(u) {
    s <- rawToChar(u[u != as.raw(0L)])
    Encoding(s) <- "bytes"
    s
  }, "")
}

# Request targets by the one rule for URL inputs (see request_target()),
# cut in native code, byte for byte: text keeps its declared encoding, raw
# URLs give raw targets, NA stays NA.
targets_of <- function(urls) {
  native_request_targets(urls)
}

# The target column: text where the targets came as text; for raw targets the
# text when it is valid UTF-8 without NUL, else NA (the exact bytes are in
# `target_raw` on request).
unlist_targets <- function(targets) {
  if (!is.list(targets)) return(targets)
  vapply(targets, function(t) {
    if (is.null(t) || any(t == as.raw(0L))) return(NA_character_)
    s <- rawToChar(t)
    if (validUTF8(s)) enc2native(`Encoding<-`(s, "UTF-8")) else NA_character_
  }, "")
}

