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
  source <- vapply(robots, function(r) as.character(c(r$source, NA))[1L], "")
  site <- if (is.null(names(robots))) source else names(robots)
  site <- ifelse(is.na(site) | !nzchar(site), source, site)
  outcome <- vapply(robots, function(r) as.character(c(r$status, "ok"))[1L], "")
  # Archives add outcomes a crawler cannot act on (an unresolved redirect,
  # a record that cannot be read): such sites keep the word as their status.
  known <- robots_statuses()
  if (!all(outcome %in% known)) {
    stop(sprintf(paste0("robots objects in `robots` must have a status among %s, ",
                        "not \"%s\"."), quoted_list(known),
                 outcome[!outcome %in% known][1L]), call. = FALSE)
  }
  body <- lapply(robots, function(r) if (is.raw(r$bytes)) r$bytes else raw(0))
  status <- ifelse(outcome == "ok", NA_character_, outcome)
  # The object's own size: a file that is no robots.txt keeps its size but
  # no body.
  size <- vapply(robots, function(r) as.double(r$size %||% length(r$bytes))[1L], 0,
                 USE.NAMES = FALSE)
  truncated <- vapply(robots, function(r) isTRUE(r$truncated), NA, USE.NAMES = FALSE)
  survey_sites_bodies(unname(site), unname(body), status, max_bytes, size, truncated,
                      taken = TRUE)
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
