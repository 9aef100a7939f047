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
  # Several bodies are told apart by their names, else their sources, else
  # their positions; one unnamed body needs no label.
  labels <- names(items)
  if (is.null(labels) && n > 1L) labels <- sources
  if (!is.null(labels)) {
    unnamed <- is.na(labels) | labels == ""
    labels[unnamed] <- as.character(which(unnamed))
  }
  list(bytes = bytes, compiled = compiled, outcome = outcome, labels = labels,
       keys = attr(items, "keys"))
}

# A "robots" object made by hand (or changed) may lack what the readings
# use: its bytes and a known fetch outcome.
check_robots_object <- function(x, at) {
  status <- x$status
  if (!is.raw(x$bytes) || !is.character(status) || length(status) != 1L ||
      !(status %in% c("ok", "unavailable", "unreachable"))) {
    stop(sprintf(paste0("`%s` is a robots object without raw `bytes` and a `status` of ",
                        "\"ok\", \"unavailable\" or \"unreachable\": make robots objects ",
                        "with robots_read() or robots_fetch()."), at), call. = FALSE)
  }
  invisible(x)
}

# The bodies of `robots` as a list whose elements are raw vectors, "robots"
# objects or "rep_policy" objects, names kept.
robots_items <- function(robots, arg) {
  if (inherits(robots, "robots") || inherits(robots, "rep_policy") || is.raw(robots)) {
    return(list(robots))
  }
  if (is.character(robots)) {
    if (anyNA(robots)) stop(sprintf("`%s` must not contain NA.", arg), call. = FALSE)
    if (length(robots) == 1L) check_not_path_or_url(robots, arg)
    check_not_lines(robots, arg)
    # Bodies repeat across rows: each distinct string is turned into bytes
    # once, and the rows share them.
    distinct <- unique(robots)
    out <- lapply(distinct, charToRaw)[match(robots, distinct)]
    names(out) <- names(robots)
    attr(out, "keys") <- robots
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
# each distinct body is parsed once. match() on a list deparses its
# elements, which takes seconds for 100,000 bodies; one string key per body
# keeps it hashed. Bodies given as strings bring their own keys.
distinct_bodies <- function(bytes, keys = NULL) {
  if (length(bytes) <= 1L) return(list(first = seq_along(bytes), index = seq_along(bytes)))
  if (is.null(keys)) keys <- body_keys(bytes)
  first <- which(!duplicated(keys))
  list(first = first, index = match(keys, keys[first]))
}

# Read as Latin-1, every byte sequence converts one-to-one to UTF-8; iconv()
# refuses a NUL, so bodies with one fall back to a per-body key: the bytes,
# or their hex digits when they hold a NUL, told apart by a letter.
body_keys <- function(bodies) {
  keys <- tryCatch(iconv(bodies, "latin1", "UTF-8"), error = function(e) NULL)
  if (!is.null(keys) && !anyNA(keys)) return(keys)
  nul <- as.raw(0L)
  vapply(bodies, function(b) {
    if (any(b == nul)) paste0("h", paste(as.character(b), collapse = "")) else paste0("t", rawToChar(b))
  }, "", USE.NAMES = FALSE)
}

# URLs: a character vector, or a list of raw vectors for exact bytes.
check_urls <- function(urls, arg = "urls") {
  if (is.character(urls) && !is.object(urls)) return(urls)
  if (is.raw(urls)) return(list(urls))
  if (is.list(urls) && !is.object(urls)) {
    ok <- vapply(urls, is.raw, logical(1))
    if (all(ok)) return(urls)
    stop(sprintf("`%s[[%d]]` must be a raw vector, not %s.", arg, which(!ok)[1L],
                 describe(urls[[which(!ok)[1L]]])), call. = FALSE)
  }
  stop(sprintf("`%s` must be a character vector (or a list of raw vectors), not %s.",
               arg, describe(urls)), call. = FALSE)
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
  agent
}

# The rows of a verdict question: (body, URL) pairs recycled to a common
# length, each asked for every crawler name in turn. Returns the body index
# per row into input$bytes, the URL and the name per row.
verdict_rows <- function(input, urls, agent) {
  n_bodies <- length(input$bytes)
  n_urls <- length(urls)
  n <- if (n_bodies == 0L || n_urls == 0L) 0L else max(n_bodies, n_urls)
  if (n_bodies != n && n_bodies != 1L) {
    stop(sprintf("`robots` must hold 1 body or one per URL (%d), not %d.", n_urls, n_bodies),
         call. = FALSE)
  }
  if (n_urls != n && n_urls != 1L) {
    stop(sprintf("`urls` must have length 1 or one per body (%d), not %d.", n_bodies, n_urls),
         call. = FALSE)
  }
  k <- length(agent)
  pair <- rep(seq_len(n), each = k)
  list(
    n = n * k,
    body = rep_len(seq_len(n_bodies), n)[pair],
    url = if (n_urls == n) pair else rep_len(1L, n * k),
    agent = rep(agent, times = n)
  )
}

# Request targets for the Yandex and Bing readings: a string beginning with
# "/" is a target already; anything else is read as an absolute URL the way
# request_target() reads it (fragment cut at the first "#", authority after
# the first "://" up to "/" or "?"). NA where there is no target.
targets_of <- function(urls) {
  if (is.list(urls)) return(lapply(urls, target_of_raw))
  out <- urls
  absolute <- !is.na(urls) & !startsWith(urls, "/")
  if (any(absolute)) out[absolute] <- absolute_targets(urls[absolute])
  out
}

# The request targets of absolute URLs (no NA among them), byte for byte:
# only ASCII bytes delimit, so the bytes around them are kept whatever
# their encoding, and so is the URL's declared encoding. NA where there is
# no "://".
absolute_targets <- function(urls) {
  u <- sub("(?s)#.*", "", urls, perl = TRUE, useBytes = TRUE)
  has <- grepl("://", u, fixed = TRUE, useBytes = TRUE)
  rest <- sub("(?s)^.*?://[^/?]*", "", u[has], perl = TRUE, useBytes = TRUE)
  res <- rep(NA_character_, length(u))
  res[has] <- ifelse(rest == "", "/", ifelse(startsWith(rest, "?"), paste0("/", rest), rest))
  declared <- Encoding(urls)
  if (any(declared != "unknown")) Encoding(res) <- declared
  res
}

# The same for exact bytes; NULL where there is no target.
target_of_raw <- function(u) {
  if (length(u) && u[1L] == as.raw(0x2f)) return(u)
  hash <- match(as.raw(0x23), u)
  if (!is.na(hash)) u <- u[seq_len(hash - 1L)]
  sep <- grepRaw("://", u, fixed = TRUE)
  if (length(sep) == 0L) return(NULL)
  rest <- u[-seq_len(sep + 2L)]
  cut <- match(TRUE, rest == as.raw(0x2f) | rest == as.raw(0x3f))
  if (is.na(cut)) return(charToRaw("/"))
  rest <- rest[cut:length(rest)]
  if (rest[1L] == as.raw(0x3f)) c(as.raw(0x2f), rest) else rest
}
