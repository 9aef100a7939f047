# The cache of fetched robots.txt, keyed by origin: an environment for the
# session and, when asked for, one RDS file per origin on disk. Entries are
# whole "robots" objects; their `fetched_at` gives their age.

cache_session <- new.env(parent = emptyenv())

cache_dir <- function() {
  getOption("ruleward.cache_dir", tools::R_user_dir("ruleward", "cache"))
}

# Origins become file names by keeping ASCII letters, digits, "." and "-"
# and writing every other byte as "_" and two hex digits: one name per
# origin, and no "/" or ".." can reach the path. A name that would pass the
# 255 bytes file systems allow (a long host name written out that way) is
# cut and ends in the MD5 digest of the whole origin instead. `kind` tells
# apart the files of results and of failures.
cache_file <- function(origin, kind = "") {
  bytes <- charToRaw(origin)
  code <- as.integer(bytes)
  keep <- (code >= 0x61L & code <= 0x7aL) | (code >= 0x30L & code <= 0x39L) |
    code == 0x2eL | code == 0x2dL
  parts <- paste0("_", as.character(bytes))
  parts[keep] <- vapply(bytes[keep], rawToChar, "")
  name <- paste(parts, collapse = "")
  if (nchar(name) > 180L) name <- paste0(substr(name, 1L, 120L), "_md5_", md5_text(origin))
  file.path(cache_dir(), paste0(name, kind, ".rds"))
}

md5_text <- function(x) {
  path <- tempfile("origin")
  on.exit(unlink(path))
  writeBin(charToRaw(x), path)
  unname(tools::md5sum(path))
}

cache_age <- function(entry, now = Sys.time()) {
  as.double(difftime(now, entry$fetched_at, units = "secs"))
}

# The entry for `origin`: the session's, else the disk's when `disk`. With
# `any_age`, only an "ok" entry counts (the fallback for an unreachable
# site); otherwise the caller judges the age.
cache_get <- function(origin, disk = FALSE, any_age = FALSE) {
  entry <- cache_session[[origin]]
  if (is.null(entry) && disk) {
    path <- cache_file(origin)
    if (file.exists(path)) {
      entry <- tryCatch(readRDS(path), error = function(e) NULL)
      if (!is_robots(entry)) entry <- NULL
      if (!is.null(entry)) assign(origin, entry, envir = cache_session)
    }
  }
  if (any_age && !is.null(entry) && entry$status != "ok") return(NULL)
  entry
}

# Unreachable results are kept apart (cache_failure_put()): an older "ok"
# entry stays available as the fallback.
cache_put <- function(origin, entry, disk = FALSE) {
  if (entry$status == "unreachable") return(invisible())
  assign(origin, entry, envir = cache_session)
  # A success ends the wait a failure asked for.
  if (exists(origin, envir = cache_failures, inherits = FALSE)) rm(list = origin, envir = cache_failures)
  if (disk) {
    cache_write(entry, cache_file(origin))
    unlink(cache_file(origin, "_unreachable"))
  }
  invisible()
}

# RFC 9309 lets a crawler keep using a cached copy while robots.txt is
# unreachable. The copy says why it was used.
cache_fallback <- function(result, cached) {
  if (is.null(cached) || cached$status != "ok") return(result)
  cached$from_cache <- TRUE
  reason <- if (is.na(result$error)) sprintf("HTTP %d", result$http_status) else result$error
  cached$error <- sprintf("unreachable now (%s); cached copy from %s", reason,
                          format(cached$fetched_at, "%Y-%m-%d %H:%M:%S %Z"))
  cached
}

# Failures are kept apart from results, so that an older "ok" copy stays
# the fallback, and only for a short while: 5 minutes, or what Retry-After
# asks within [1 s, 1 h], and never beyond `max_age`.
failure_seconds <- function(retry_after) {
  if (is.null(retry_after) || is.na(retry_after)) return(300)
  min(max(retry_after, 1), 3600)
}

cache_failures <- new.env(parent = emptyenv())

cache_failure_put <- function(origin, entry, retry_after, disk = FALSE) {
  item <- list(entry = entry, until = entry$fetched_at + failure_seconds(retry_after))
  assign(origin, item, envir = cache_failures)
  if (disk) cache_write(item, cache_file(origin, "_unreachable"))
  invisible()
}

# The failure kept for `origin` while it is still to be believed, or NULL.
cache_failure_get <- function(origin, disk, now, max_age) {
  item <- cache_failures[[origin]]
  if (is.null(item) && disk) {
    path <- cache_file(origin, "_unreachable")
    if (file.exists(path)) {
      item <- tryCatch(readRDS(path), error = function(e) NULL)
      if (!is.list(item) || !is_robots(item$entry) || !inherits(item$until, "POSIXct")) {
        item <- NULL
      }
      if (!is.null(item)) assign(origin, item, envir = cache_failures)
    }
  }
  if (is.null(item) || now >= item$until || cache_age(item$entry, now) > max_age) return(NULL)
  item$entry
}

cache_write <- function(value, path) {
  dir <- dirname(path)
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  # Written beside its final name and renamed, so a reader never sees half
  # a file.
  part <- tempfile("part", tmpdir = dir, fileext = ".tmp")
  saveRDS(value, part)
  if (!file.rename(part, path)) unlink(part)
  invisible()
}

#' Clear the cache of fetched robots.txt
#'
#' Forgets every result that [robots_fetch()] kept for this session
#' (failures kept for their short while included) and, with `disk = TRUE`,
#' deletes the files it kept on disk (in
#' `tools::R_user_dir("ruleward", "cache")`, or the folder in the option
#' `ruleward.cache_dir`).
#'
#' @param disk Also delete the cache files on disk.
#' @return The number of entries removed (session and files), invisibly.
#' @seealso [robots_fetch()] and its section Caching.
#' @export
#' @examples
#' robots_cache_clear(disk = FALSE)
robots_cache_clear <- function(disk = TRUE) {
  disk <- check_flag(disk)
  origins <- ls(cache_session, all.names = TRUE)
  rm(list = origins, envir = cache_session)
  failed <- ls(cache_failures, all.names = TRUE)
  rm(list = failed, envir = cache_failures)
  removed <- length(origins) + length(failed)
  if (disk) {
    files <- list.files(cache_dir(), pattern = "\\.(rds|tmp)$", full.names = TRUE)
    removed <- removed + sum(file.remove(files))
  }
  invisible(removed)
}
