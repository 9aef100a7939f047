#' The versions of a site's robots.txt, kept as they are fetched
#'
#' `robots_fetch(urls, history = dir)` keeps, in the folder `dir`, each new
#' version of each site's file: a fetch whose outcome or body differs from
#' the site's last kept version adds a version (the time, the outcome, the
#' HTTP status, the final URL), and its bytes are stored once per distinct
#' body, exactly as they came. A fetch that finds what was kept last adds
#' nothing, so a folder fed by a daily job holds the file's changes, not its
#' days. `robots_history()` lists the versions; one row of it is a file that
#' [robots_changes()] and every verdict function take (through
#' `robots_history_read()`), so "what did the last change change?" is
#' `robots_changes(h[n - 1, ], h[n, ], urls)`.
#'
#' Each site has a folder of its own under `dir` (named from its origin),
#' holding `versions.csv` and a `bodies` folder of files named by the MD5
#' sum of their bytes.
#'
#' @param dir The history folder.
#' @param site Sites to list (origins such as `"https://shop.example"`, or
#'   URLs of them); `NULL` for every site in the folder.
#' @return `robots_history()`: a data frame of class `robots_history`, one
#'   row per version, by site and then time: `site` (the origin), `version`
#'   (1, 2, ... per site), `fetched_at`, `status` (the outcome, as
#'   [robots_fetch()] gives it), `http_status`, `url` (the final URL),
#'   `size` (bytes), `md5` (of the body, `NA` without one), `truncated`,
#'   `error`, `path` (the file of its bytes, `NA` without a body).
#'
#'   `robots_history_read()`: the `robots` object of one version, with its
#'   bytes and outcome.
#' @seealso [robots_fetch()], [robots_changes()].
#' @export
#' @examples
#' \dontrun{
#' robots_fetch("https://shop.example", history = "robots-history")  # e.g. once a day
#' h <- robots_history("robots-history")
#' robots_changes(h[nrow(h) - 1, ], h[nrow(h), ], urls, c("*", "GPTBot"))
#' }
#' # Versions added by hand, as a fetch adds them:
#' dir <- tempfile("history")
#' version <- function(text) {
#'   structure(list(bytes = charToRaw(text), source = "https://shop.example/robots.txt",
#'                  status = "ok"), class = "robots")
#' }
#' robots_history_add(version("User-agent: *\nDisallow: /cart\n"), dir)
#' robots_history_add(version("User-agent: *\nDisallow: /cart\n"), dir)  # the same: not kept
#' robots_history_add(version("User-agent: *\nDisallow: /\n"), dir)
#' h <- robots_history(dir)
#' h[c("site", "version", "status", "size")]
#' robots_changes(h[1, ], h[2, ], c("/", "/cart"), readings = "rep")
#' unlink(dir, recursive = TRUE)
robots_history <- function(dir, site = NULL) {
  dir <- check_history_dir(dir, create = FALSE)
  folders <- if (dir.exists(dir)) list.dirs(dir, recursive = FALSE) else character()
  folders <- folders[file.exists(file.path(folders, "versions.csv"))]
  parts <- lapply(folders, history_versions)
  out <- history_columns(parts)
  if (!is.null(site)) {
    site <- url_origin(check_character(site, allow_na = FALSE), "site")
    keep <- out$site %in% site
    out <- lapply(out, `[`, keep)
  }
  out <- as_table(out)
  ord <- order(out$site, out$version)
  out <- out[ord, , drop = FALSE]
  rownames(out) <- NULL
  class(out) <- c("robots_history", "data.frame")
  out
}

#' @rdname robots_history
#' @param version One row of `robots_history()`.
#' @export
robots_history_read <- function(version) {
  history_as_robots(version, "version")
}

# The columns of a history table, stacked from the versions of each site.
history_columns <- function(parts) {
  columns <- list(site = character(), version = integer(), fetched_at = double(),
                  status = character(), http_status = integer(), url = character(),
                  size = double(), md5 = character(), truncated = logical(),
                  error = character(), path = character())
  out <- lapply(names(columns), function(name) {
    value <- unlist(lapply(parts, `[[`, name), use.names = FALSE)
    if (is.null(value)) return(columns[[name]])
    switch(typeof(columns[[name]]), character = as.character(value), integer = as.integer(value),
           double = as.double(value), logical = as.logical(value))
  })
  names(out) <- names(columns)
  out$fetched_at <- as.POSIXct(out$fetched_at, origin = "1970-01-01")
  out
}

# The versions of one site's folder, as columns.
history_versions <- function(folder) {
  v <- utils::read.csv(file.path(folder, "versions.csv"), colClasses = "character",
                       na.strings = "NA", encoding = "UTF-8")
  path <- ifelse(is.na(v$md5), NA_character_, file.path(folder, "bodies", v$md5))
  list(site = v$site, version = seq_len(nrow(v)), fetched_at = as.double(v$fetched_at),
       status = v$status, http_status = as.integer(v$http_status), url = v$url,
       size = as.double(v$size), md5 = v$md5, truncated = as.logical(v$truncated),
       error = v$error, path = path)
}

#' @rdname robots_history
#' @param sites Fetched files to add: a `robots_list` from [robots_fetch()]
#'   or one `robots` object, whose `source` is a URL of its site. (A fetch
#'   with `history = dir` adds its results itself.)
#' @return `robots_history_add()`: `dir`, invisibly.
#' @export
robots_history_add <- function(sites, dir) {
  if (is_robots(sites)) sites <- list(sites)
  if (!inherits(sites, "robots_list") && !(is.list(sites) && !is.object(sites) &&
                                           all(vapply(sites, is_robots, NA)))) {
    stop(sprintf("`sites` must be robots objects from robots_fetch(), not %s.", describe(sites)),
         call. = FALSE)
  }
  dir <- check_history_dir(dir, create = TRUE)
  for (site in unclass(sites)) {
    check_robots_object(site, "sites")
    origin <- if (is.character(site$source) && length(site$source) == 1L) {
      url_origins_or_na(site$source)
    } else {
      NA_character_
    }
    if (is.na(origin)) {
      stop(sprintf("`sites`: %s is no URL, so its site is not known; add fetched files.",
                   show_string(as.character(site$source %||% NA))), call. = FALSE)
    }
    field <- function(name, empty) {
      value <- site[[name]]
      if (is.null(value) || length(value) != 1L) empty else value
    }
    fetched_at <- as.double(field("fetched_at", NA_real_))
    if (is.na(fetched_at)) fetched_at <- as.double(Sys.time())
    folder <- file.path(dir, history_folder_name(origin))
    index <- file.path(folder, "versions.csv")
    md5 <- if (site$status == "ok") bytes_md5(site$bytes) else NA_character_
    if (file.exists(index)) {
      last <- utils::tail(utils::read.csv(index, colClasses = "character", na.strings = "NA"), 1L)
      if (nrow(last) && identical(last$status, site$status) &&
          identical(last$md5, md5)) next
    }
    dir.create(file.path(folder, "bodies"), recursive = TRUE, showWarnings = FALSE)
    if (!is.na(md5)) {
      body <- file.path(folder, "bodies", md5)
      if (!file.exists(body)) {
        # Written beside, then renamed: a body file is whole or absent.
        part <- paste0(body, ".part")
        writeBin(site$bytes, part)
        file.rename(part, body)
      }
    }
    row <- data.frame(site = origin, fetched_at = format(fetched_at, digits = 15),
                      status = site$status, http_status = as.integer(field("http_status", NA)),
                      url = as.character(field("url", NA)), size = length(site$bytes), md5 = md5,
                      truncated = isTRUE(field("truncated", FALSE)),
                      error = as.character(field("error", NA)), stringsAsFactors = FALSE)
    utils::write.table(row, index, sep = ",", row.names = FALSE, col.names = !file.exists(index),
                       append = file.exists(index), qmethod = "double", fileEncoding = "UTF-8")
  }
  invisible(dir)
}

# A folder name for an origin: its scheme, host and port with every other
# character made "_" ("https://shop.example:8443" -> "https_shop.example_8443").
history_folder_name <- function(origin) {
  gsub("[^A-Za-z0-9.-]+", "_", origin)
}

bytes_md5 <- function(bytes) {
  path <- tempfile()
  on.exit(unlink(path))
  writeBin(bytes, path)
  unname(tools::md5sum(path))
}

check_history_dir <- function(dir, create) {
  dir <- check_string(dir, "history")
  if (file.exists(dir) && !dir.exists(dir)) {
    stop(sprintf("`history` must be a folder; %s is a file.", show_string(dir)), call. = FALSE)
  }
  if (create && !dir.exists(dir) && !dir.create(dir, recursive = TRUE, showWarnings = FALSE)) {
    stop(sprintf("`history`: the folder %s cannot be made.", show_string(dir)), call. = FALSE)
  }
  dir
}

# One version of a site's file: a one-row robots_history table becomes the
# robots object it recorded, bytes and outcome; anything else is left for
# robots_input() to read.
history_as_robots <- function(x, arg) {
  if (!inherits(x, "robots_history")) return(x)
  if (nrow(x) != 1L) {
    stop(sprintf("`%s` must be one version (one row of robots_history()), not %d rows.", arg,
                 nrow(x)), call. = FALSE)
  }
  bytes <- raw(0)
  if (!is.na(x$path)) {
    if (!file.exists(x$path)) {
      stop(sprintf("`%s`: the bytes of version %d of %s are missing (%s).", arg, x$version,
                   x$site, x$path), call. = FALSE)
    }
    bytes <- readBin(x$path, "raw", file.size(x$path))
  }
  new_robots(bytes, paste0(x$site, "/robots.txt"), status = x$status,
             http_status = x$http_status, url = x$url, fetched_at = as.double(x$fetched_at),
             error = x$error, truncated = x$truncated)
}
