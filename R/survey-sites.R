# The survey's inputs: every kind of input becomes one table of sites.

# ---- inputs ----------------------------------------------------------------

# WARC files and URLs (by their extension, wildcards expanded), or NULL for
# every other kind of input.
survey_warc_input <- function(robots) {
  if (!is.null(names(robots)) || !is_warc_path(robots)) return(NULL)
  warc_files(robots, "robots")
}

survey_sites_frame <- function(robots, max_bytes) {
  if (!all(c("site", "body") %in% names(robots))) {
    stop("A data frame in `robots` must have the columns `site` and `body`.", call. = FALSE)
  }
  site <- as.character(robots$site)
  if (anyNA(site)) stop("`robots$site` must not contain NA.", call. = FALSE)
  body <- robots$body
  if (is.character(body)) {
    missing <- is.na(body)
    body <- lapply(body, function(b) if (is.na(b)) NULL else charToRaw(b))
  } else if (is.list(body) && all(vapply(body, function(b) is.null(b) || is.raw(b), logical(1)))) {
    missing <- vapply(body, is.null, logical(1))
  } else {
    stop(sprintf("`robots$body` must be a character column or a list of raw vectors, not %s.",
                 describe(body)), call. = FALSE)
  }
  survey_sites_bodies(site, body, ifelse(missing, "no_body", NA_character_), max_bytes)
}

survey_sites_fetched <- function(robots, max_bytes) {
  source <- survey_field(robots, "source", "", function(r) as.character(c(r$source, NA))[1L],
                         named = TRUE)
  site <- if (is.null(names(robots))) source else names(robots)
  site <- ifelse(is.na(site) | !nzchar(site), source, site)
  outcome <- survey_field(robots, "status", "", function(r) as.character(c(r$status, "ok"))[1L],
                          named = TRUE)
  # Archives add outcomes a crawler cannot act on (an unresolved redirect,
  # a record that cannot be read): such sites keep the word as their status.
  known <- robots_statuses()
  if (!all(outcome %in% known)) {
    stop(sprintf(paste0("robots objects in `robots` must have a status among %s, ",
                        "not \"%s\"."), quoted_list(known),
                 outcome[!outcome %in% known][1L]), call. = FALSE)
  }
  body <- lapply(robots, `[[`, "bytes")
  if (!all(vapply(body, is.raw, NA, USE.NAMES = FALSE))) {
    body <- lapply(robots, function(r) if (is.raw(r$bytes)) r$bytes else raw(0))
  }
  status <- ifelse(outcome == "ok", NA_character_, outcome)
  # The object's own size: a file that is no robots.txt keeps its size but
  # no body.
  size <- survey_field(robots, "size", 0, function(r) as.double(r$size %||% length(r$bytes))[1L])
  truncated <- survey_field(robots, "truncated", NA, function(r) isTRUE(r$truncated))
  truncated <- truncated %in% TRUE
  survey_sites_bodies(unname(site), unname(body), status, max_bytes, size, truncated,
                      taken = TRUE)
}

# One field of every robots object, as `one(r)` makes it of each object: in
# one pass where every object holds it as a single value of the type of
# `type` (as those the package makes do), else object by object.
# `named` keeps the list's names on the values, as vapply() does.
survey_field <- function(robots, name, type, one, named = FALSE) {
  x <- lapply(robots, `[[`, name)
  if (all(lengths(x) == 1L)) {
    v <- unlist(x, use.names = FALSE)
    if (typeof(v) == typeof(type) && is.null(attributes(v))) {
      if (named) names(v) <- names(robots)
      return(v)
    }
  }
  vapply(robots, one, type, USE.NAMES = named)
}

# Bodies given as such are taken in as files are (cut at `max_bytes`, told
# whether they are robots.txt at all); one that came in already (`taken`: a
# robots object, which was sniffed or is a server's answer) is only cut
# again under this survey's cap, which changes nothing unless the cap is
# smaller.
survey_sites_bodies <- function(site, body, status, max_bytes, size = as.double(lengths(body)),
                                truncated = rep(FALSE, length(site)), taken = FALSE) {
  size[status %in% "no_body"] <- NA_real_
  take <- which(is.na(status))
  if (length(take)) {
    got <- intake_bodies(body[take], truncated[take], max_bytes, answer = taken)
    body[take] <- got$bytes
    size[take] <- got$size
    truncated[take] <- got$truncated
    status[take[got$status != "ok"]] <- got$status[got$status != "ok"]
  }
  # Bodies that will not be read do not travel to the workers.
  body[!is.na(status)] <- list(NULL)
  survey_new_sites(site, NULL, body, size, status, truncated = truncated)
}
# Every input becomes one table of sites: the site's name, where its body
# comes from (a file path or the body itself), its size, and a status when
# the body is known to be unusable before any reading. Files are only looked
# at here (file.info); they are read in the chunk that evaluates them.
survey_sites <- function(robots, pattern, max_bytes) {
  if (is.data.frame(robots)) return(survey_sites_frame(robots, max_bytes))
  if (inherits(robots, "robots")) robots <- list(robots)
  if (is.list(robots) && all(vapply(robots, inherits, logical(1), "robots"))) {
    return(survey_sites_fetched(robots, max_bytes))
  }
  if (is.character(robots)) {
    if (anyNA(robots)) stop("`robots` must not contain NA.", call. = FALSE)
    if (length(robots) == 1L && is.null(names(robots)) && isTRUE(survey_quietly(dir.exists(robots)))) {
      # The folder is walked as robots_read() walks it; archives found
      # among the files are read as archives.
      found <- folder_files(robots, pattern)
      out <- survey_sites_files(found$files, found$files, max_bytes, root = robots)
      if (length(found$archives)) attr(out, "warc") <- file.path(robots, found$archives)
      return(out)
    }
    if (any(grepl("[\n\r]", robots, useBytes = TRUE))) {
      stop(paste0("`robots` holds text with line breaks, not file paths: give robots.txt ",
                  "bodies as a data frame with the columns `site` and `body`."), call. = FALSE)
    }
    site <- robots
    if (!is.null(names(robots))) site <- ifelse(nzchar(names(robots)), names(robots), robots)
    return(survey_sites_files(unname(robots), unname(site), max_bytes))
  }
  stop(sprintf(paste0("`robots` must be a directory, a character vector of file paths, a data ",
                      "frame with the columns `site` and `body`, or robots objects, not %s."),
               describe(robots)), call. = FALSE)
}

# `path` is relative to `root` when there is one: a chunk then carries the
# short names only. `truncated`: whether `max_bytes` cut the body (known
# for files once they are read).
survey_new_sites <- function(site, path, body, size, status, root = NULL,
                             truncated = rep(FALSE, length(site))) {
  list(site = site, path = path, body = body, size = size, status = status, root = root,
       truncated = truncated)
}

survey_sites_files <- function(path, site, max_bytes, root = NULL) {
  full <- survey_file(root, path)
  info <- survey_quietly(file.info(full, extra_cols = FALSE))
  if (is.null(info)) {
    # A path that R cannot hand to the file system (bytes R cannot
    # translate, a name longer than the system allows) spoils the call for
    # every path: ask one by one, and such a path cannot be read.
    one <- lapply(full, function(f) survey_quietly(file.info(f, extra_cols = FALSE)))
    info <- list(size = vapply(one, function(i) if (is.null(i)) NA_real_ else i$size, 0),
                 isdir = vapply(one, function(i) if (is.null(i)) NA else i$isdir, NA))
  }
  status <- rep(NA_character_, length(path))
  status[is.na(info$isdir)] <- "read_error"
  status[info$isdir %in% TRUE] <- "not_a_file"
  size <- ifelse(is.na(status), info$size, NA_real_)
  survey_new_sites(site, path, NULL, size, status, root)
}

survey_file <- function(root, path) if (is.null(root)) path else file.path(root, path)

survey_read <- function(chunk, max_bytes) {
  body <- vector("list", length(chunk$path))
  for (i in which(is.na(chunk$status))) {
    # The file as it is now, not at listing, taken in as robots_read()
    # takes it: cut at the cap and read, or no robots.txt at all.
    got <- intake_file(survey_file(chunk$root, chunk$path[i]), max_bytes)
    if (got$status != "ok") chunk$status[i] <- got$status
    if (!is.na(got$size)) chunk$size[i] <- got$size
    chunk$truncated[i] <- got$truncated
    if (got$status == "ok") body[i] <- list(got$bytes)
  }
  chunk$body <- body
  chunk$path <- NULL
  chunk
}

