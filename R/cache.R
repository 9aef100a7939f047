# The cache of fetched robots.txt, keyed by origin: an environment for the
# session and, when asked for, one RDS file per origin on disk. Entries are
# whole "robots" objects; their `fetched_at` gives their age.

cache_session <- new.env(parent = emptyenv())

cache_dir <- function() {
  getOption("ruleward.cache_dir", tools::R_user_dir("ruleward", "cache"))
}

# Origins become file names by keeping ASCII letters, digits, "." and "-"
# and writing every other byte as "_" and two hex digits: one name per
# origin, and no "/" or ".." can reach the path.
cache_file <- function(origin) {
  bytes <- charToRaw(origin)
  code <- as.integer(bytes)
  keep <- (code >= 0x61L & code <= 0x7aL) | (code >= 0x30L & code <= 0x39L) |
    code == 0x2eL | code == 0x2dL
  parts <- paste0("_", as.character(bytes))
  parts[keep] <- vapply(bytes[keep], rawToChar, "")
  file.path(cache_dir(), paste0(paste(parts, collapse = ""), ".rds"))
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

# Unreachable results are not kept: the next call tries again, and an older
# "ok" entry stays available as the fallback.
cache_put <- function(origin, entry, disk = FALSE) {
  if (entry$status == "unreachable") return(invisible())
  assign(origin, entry, envir = cache_session)
  if (disk) {
    dir <- cache_dir()
    dir.create(dir, recursive = TRUE, showWarnings = FALSE)
    path <- cache_file(origin)
    # Written beside its final name and renamed, so a reader never sees half
    # a file.
    part <- tempfile("part", tmpdir = dir, fileext = ".tmp")
    saveRDS(entry, part)
    if (!file.rename(part, path)) unlink(part)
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

#' Clear the cache of fetched robots.txt
#'
#' Forgets every result that [robots_fetch()] kept for this session and, with
#' `disk = TRUE`, deletes the files it kept on disk (in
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
  removed <- length(origins)
  if (disk) {
    files <- list.files(cache_dir(), pattern = "\\.(rds|tmp)$", full.names = TRUE)
    removed <- removed + sum(file.remove(files))
  }
  invisible(removed)
}
