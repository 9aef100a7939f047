#' Survey which sites block which crawlers
#'
#' Reads many robots.txt bodies and asks, for every crawler name and every
#' reading, whether a small set of probe paths may be fetched. The answer is
#' one row per (site, crawler, reading): whether the site blocks the crawler
#' entirely, partly or not at all, which probe paths it blocks, the deciding
#' lines, and what the parser had to repair. The work is cut into chunks of
#' bodies that run through the `future` framework, so the same call runs
#' sequentially, on local worker processes or on a cluster, with the same
#' result.
#'
#' @section Access:
#' Every probe path in `urls` is evaluated for the crawler under the
#' reading (`"/"` is always among them). The row's `access` is
#' * `"blocked"`: every probe path is disallowed, `"/"` included;
#' * `"allowed"`: every probe path is allowed;
#' * `"partly"`: some probe paths are allowed and some are not;
#' * `NA`: the row was not evaluated; `status` says why.
#'
#' The access speaks for the probe paths only: a site that disallows
#' `/private/` alone is `"allowed"` unless a probe path lies under it. Choose
#' probe paths that stand for the parts of a site the survey is about.
#'
#' @section Readings:
#' * `"rep"`: the REP reading of [rep_verdicts()], for every crawler name.
#' * `"yandex"`: the reading of [yandex_verdicts()], for `Yandex` and
#'   `YandexAdditionalBot` only.
#' * `"bing"`: the reading of [bing_verdicts()], for `bingbot` and `adidxbot`
#'   only.
#'
#' Rows of a reading that does not read robots.txt for the crawler get the
#' status `"unsupported_crawler"` and no access.
#'
#' @section Inputs and statuses:
#' Bodies are read as bytes ([readBin()]) and handed to the engines as they
#' are: a byte-order mark, CR LF line ends, bytes that are not UTF-8 and NUL
#' bytes all reach the readings unchanged. A file that cannot be used never
#' stops the survey; its rows carry a status instead:
#' * `"read_error"`: the file is missing or could not be read;
#' * `"not_a_file"`: the path names a directory;
#' * `"too_large"`: the body has more than `max_bytes` bytes;
#' * `"no_body"`: a data-frame row without a body (`NA` or `NULL`);
#' * `"empty"`: the body has no bytes; it holds no rules, so every probe is
#'   allowed (the rows are evaluated and have an access);
#' * `"unavailable"`, `"unreachable"`: the fetch outcomes of a `robots`
#'   object. An unavailable robots.txt (HTTP 4xx) lets a crawler fetch
#'   everything (`"allowed"`); an unreachable one (5xx, network error) lets
#'   it fetch nothing (`"blocked"`).
#'
#' * for WARC files, the outcomes of [robots_read_warc()] that no crawler can
#'   act on: `"redirect_unresolved"`, `"no_capture"`, and the problem of a
#'   record that could not be read (`"bad_length"`, `"broken_gzip"`, ...);
#' * `"worker_failed"`: the chunk holding the site failed twice on the
#'   workers (see Parallel work).
#'
#' Under the Bing reading a body that exceeds one of the reading's limits
#' gets that limit as its status (for example `"body_limit_exceeded"`), as
#' does a row where a probe path exceeds the work limit.
#'
#' @section Parallel work:
#' Sites are dealt out to chunks of at most `chunk_size` sites and
#' `chunk_bytes` bytes (the same number of chunks for every worker when the
#' plan has a known number of workers), and the chunks are evaluated with
#' [future.apply::future_lapply()]
#' under the current [future::plan()]: set `future::plan(future::multisession)`
#' for local worker processes, or a cluster backend such as
#' `future.batchtools` or `future.mirai`. Each chunk is read and evaluated on
#' its worker (files are read there, so a cluster needs the files on a shared
#' file system; read them into a data frame first otherwise), and only its
#' rows come back. Without `future.apply`, or under the sequential plan, the
#' chunks run one after the other in this session. The result does not depend
#' on the plan or on the chunk sizes.
#'
#' Under `future::plan(future::multisession)` every future travels over a
#' local TCP connection; `options(socketOptions = "no-delay")`, set before
#' the plan, spares each one a wait of about 40 ms for a delayed
#' acknowledgement.
#'
#' Each chunk is one future. When the worker running a chunk dies (the
#' process is killed, a daemon on another host is lost), the chunk is run
#' once more on a worker that is left; when that fails too, its rows get the
#' status `"worker_failed"`, with a warning, and the other chunks' rows are
#' kept. An error in the survey's own code stops the survey as it would
#' sequentially.
#'
#' @section Workers on other hosts:
#' Under `future::plan(future.mirai::mirai_cluster)` the chunks run on
#' `mirai` daemons, which can live on other machines: start them with
#' `mirai::daemons(url = mirai::host_url(), remote = mirai::ssh_config(c("ssh://node1", "ssh://node2")))`
#' over ssh, or with `remote = mirai::cluster_config(command = "sbatch")` as
#' Slurm jobs, then set the plan. The daemons need `ruleward` installed and,
#' for files and archives, the paths on a shared file system.
#'
#' @section Archives:
#' WARC files (paths ending in `.warc` or `.warc.gz`; a wildcard such as
#' `"crawl/*.warc.gz"` is expanded) are read with [robots_read_warc()], one
#' file per chunk, on the worker that surveys it: only the rows travel. A
#' site is a host; one capture per site is kept (see [robots_read_warc()]),
#' and its outcome decides as for fetched sites. Redirects are followed
#' within one file, and a site captured in two files has rows from each.
#'
#' @section Published method:
#' With `published = TRUE` each site is also probed the way published
#' surveys of AI-crawler blocking do: at `"/"`, at every path its own file
#' names in an Allow or Disallow rule (the literal part, up to the first `*`
#' or `$`) and at one path that no file names. The column `disallow` says
#' whether the crawler is disallowed from every one of these probes
#' (`"full"`), from none (`"none"`) or from some (`"partial"`); an
#' unavailable robots.txt counts as `"none"`, an unreachable site as
#' `"full"`. The column `outcome` classes the site's capture or file:
#' `"with_rules"`, `"no_rules"` (a body without Allow or Disallow rules),
#' `"empty"`, `"unavailable"`, `"unreachable"`, `"redirect_unresolved"`,
#' `"no_capture"`, `"unreadable"` (a file or record that could not be read,
#' or a body over `max_bytes`) or `"worker_failed"`. [survey_summary()] then
#' gives the share of sites fully disallowing each crawler.
#'
#' @section Output to disk:
#' With `output = dir` each chunk's rows are written to a file of their own
#' in `dir` (Parquet when `nanoparquet` is installed, CSV otherwise) by the
#' worker that made them, and the call returns a handle; the rows are never
#' all in memory. [survey_collect()] reads them back into exactly the table
#' the survey returns without `output`.
#'
#' Progress is reported once per chunk through `progressr`; turn a progress
#' bar on with `progressr::with_progress()` or `progressr::handlers(global =
#' TRUE)`.
#'
#' @param robots The bodies to survey:
#'   * a single directory: every file in it and below it whose name matches
#'     `pattern`; the site is the file's path relative to the directory;
#'   * a character vector of file paths; the site is the element's name, or
#'     else the path;
#'   * a data frame with the columns `site` (character) and `body` (a
#'     character column, whose strings are taken byte for byte, or a list of
#'     raw vectors);
#'   * a `robots` object or a `robots_list` (from `robots_read()`,
#'     `robots_fetch()` or `robots_read_warc()`), or a list of `robots`
#'     objects; the site is the list's name, or else the object's `source`;
#'   * paths of WARC files, `.warc` or `.warc.gz`, or a wildcard naming them
#'     (see Archives).
#' @param agent Crawler names (character, no `NA`, no empty name). Repeated
#'   names are asked once. The default names common search, archive and AI
#'   crawlers, and `otherbot`, which no group names, so it stands for every
#'   crawler a site does not name.
#' @param urls Probe paths: request targets beginning with `/`, without
#'   blanks or `#`. `"/"` is added first when it is missing; repeated paths
#'   are asked once.
#' @param readings Which readings to ask: any of `"rep"`, `"yandex"` and
#'   `"bing"`.
#' @param chunk_size Most sites in one chunk (a positive whole number).
#' @param chunk_bytes Most body bytes in one chunk (more than 0): with
#'   `chunk_size` it bounds the memory a worker needs. A body larger than
#'   this gets a chunk of its own.
#' @param max_bytes Bodies with more bytes than this are not read (status
#'   `"too_large"`).
#' @param pattern A regular expression for the file names to read when
#'   `robots` is a directory; `NULL` reads every file.
#' @param published `TRUE` adds the columns `disallow` and `outcome` of the
#'   published method (see Published method).
#' @param output `NULL`, or a directory (new or empty) to write the rows to
#'   as they come (see Output to disk).
#' @return A data frame of class `robots_survey` with one row per site,
#'   crawler and reading, in the order of the sites, then of `agent`, then
#'   of `readings`, and the columns
#'   * `site`: the site's name (see `robots`);
#'   * `agent`: the crawler name;
#'   * `reading`: `"rep"`, `"yandex"` or `"bing"`;
#'   * `access`: `"blocked"`, `"partly"`, `"allowed"` or `NA` (see
#'     Access);
#'   * `blocked_paths`: the blocked probe paths, in the order of `paths`,
#'     separated by a space; `""` when none is blocked, `NA` when the row was
#'     not evaluated;
#'   * `root_line`: the line of the body that decided `"/"`, `NA` when no
#'     line decided;
#'   * `root_rule`: that line's pattern, `NA` when there is none or it is not
#'     valid UTF-8 text;
#'   * `blocking_lines`: the lines that disallowed the blocked probe paths,
#'     ascending and separated by a space; `""` when none;
#'   * `parse_status`: `"parsed"`, or under the Bing reading the limit that
#'     stopped the parse; `NA` without a body;
#'   * `problem_lines`: for the REP reading, the number of lines the tolerant
#'     parser had to repair (a misspelt key, a missing colon, a line cut for
#'     length; see [rep_validate()]); `NA` for the other readings;
#'   * `size`: the body's size in bytes (`NA` when unknown);
#'   * `status`: `"evaluated"` or why not (see Inputs and statuses);
#'   * with `published = TRUE`, `disallow` and `outcome` (see Published
#'     method).
#'
#'   Every column is atomic, so [utils::write.csv()] writes the table as it
#'   is. The attributes `"agent"`, `"urls"` and `"readings"` hold the
#'   arguments after checking. With `output`, a `robots_survey_output`
#'   handle instead (see [survey_collect()]).
#' @seealso [survey_summary()] and [plot.robots_survey()] for the shares of
#'   sites; [rep_verdicts()], [yandex_verdicts()] and [bing_verdicts()] for the
#'   readings row by row.
#' @export
#' @examples
#' samples <- system.file("extdata", "survey", package = "ruleward")
#' res <- robots_survey(samples, agent = c("otherbot", "GPTBot", "Yandex", "bingbot"),
#'                      urls = c("/", "/api/", "/search?q=a"))
#' head(res[c("site", "agent", "reading", "access", "blocked_paths", "status")], 12)
#'
#' # Sites that block a crawler entirely under the REP reading:
#' res[res$reading == "rep" & res$access %in% "blocked", c("site", "agent", "root_line")]
#'
#' # Bodies from a data frame, as text or raw bytes:
#' sites <- data.frame(site = c("a.example", "b.example"),
#'                     body = c("User-agent: *\nDisallow: /", "User-agent: GPTBot\nDisallow: /"))
#' robots_survey(sites, agent = c("otherbot", "GPTBot"), readings = "rep")[1:6]
#'
#' # An archive of robots.txt fetches, with the published method:
#' warc <- system.file("extdata", "sample.warc.gz", package = "ruleward")
#' arc <- robots_survey(warc, agent = c("otherbot", "GPTBot", "CCBot"), readings = "rep",
#'                      published = TRUE)
#' arc[c("site", "agent", "access", "disallow", "outcome", "status")]
#' survey_summary(arc)
#'
#' # Parallel, with a progress bar (the result is the same):
#' \dontrun{
#' future::plan(future::multisession, workers = 2)
#' res2 <- progressr::with_progress(robots_survey(samples))
#' future::plan(future::sequential)
#' }
robots_survey <- function(robots,
                          agent = c("otherbot", "bingbot", "adidxbot", "Yandex",
                                    "GPTBot", "ChatGPT-User", "CCBot", "anthropic-ai",
                                    "ClaudeBot", "PerplexityBot", "Bytespider", "Applebot",
                                    "ia_archiver", "DuckDuckBot"),
                          urls = c("/", "/search?q=a", "/wp-admin/", "/api/", "/private/",
                                   "/images/photo.jpg", "/blog/post.html"),
                          readings = c("rep", "yandex", "bing"),
                          chunk_size = 10000L, chunk_bytes = 64 * 2^20,
                          max_bytes = 8 * 2^20, pattern = NULL, published = FALSE,
                          output = NULL) {
  agent <- survey_check_agents(agent)
  urls <- survey_check_paths(urls)
  readings <- survey_check_readings(readings)
  chunk_size <- check_count(chunk_size)
  chunk_bytes <- survey_check_bytes(chunk_bytes, positive = TRUE)
  max_bytes <- survey_check_bytes(max_bytes)
  if (!is.null(pattern)) pattern <- check_string(pattern)
  published <- check_flag(published)
  if (!is.null(output)) output <- survey_check_output(output)

  question <- list(agents = agent, paths = urls, readings = readings, max_bytes = max_bytes,
                   published = published, output = output,
                   format = if (is.null(output)) NULL else survey_output_format(),
                   fault = getOption("ruleward.survey_fault"), main = Sys.getpid())
  warc <- survey_warc_input(robots)
  if (!is.null(warc)) {
    sites <- NULL
    chunks <- lapply(seq_along(warc), function(k) list(number = k, warc = warc[[k]]))
  } else {
    sites <- survey_sites(robots, pattern, max_bytes)
    chunks <- survey_chunks(sites, chunk_size, chunk_bytes, survey_workers(),
                            contiguous = !is.null(output))
    for (k in seq_along(chunks)) {
      chunks[[k]]$number <- k
      # Rows written where they are made carry their own site names.
      if (!is.null(output)) chunks[[k]]$site <- sites$site[chunks[[k]]$index]
    }
  }
  parts <- survey_map(chunks, question)
  if (!is.null(output)) return(survey_output_handle(parts, question))
  columns <- survey_empty_columns(published)
  if (length(parts)) {
    columns <- if (is.null(sites)) {
      survey_concat(parts)
    } else {
      survey_combine(parts, chunks, sites, question)
    }
  }
  survey_table(columns, question)
}

survey_table <- function(columns, question) {
  out <- as_table(columns)
  class(out) <- c("robots_survey", "data.frame")
  attr(out, "agent") <- question$agents
  attr(out, "urls") <- question$paths
  attr(out, "readings") <- question$readings
  out
}

survey_columns <- c("site", "agent", "reading", "access", "blocked_paths", "root_line",
                    "root_rule", "blocking_lines", "parse_status", "problem_lines", "size",
                    "status")

# The published method adds a class per row and one per site.
survey_published_columns <- c("disallow", "outcome")

survey_empty_columns <- function(published = FALSE) {
  out <- list(site = character(), agent = character(), reading = character(),
              access = character(), blocked_paths = character(), root_line = integer(),
              root_rule = character(), blocking_lines = character(),
              parse_status = character(), problem_lines = integer(), size = double(),
              status = character())
  if (published) out <- c(out, list(disallow = character(), outcome = character()))
  out
}

# ---- argument checks -------------------------------------------------------

survey_check_agents <- function(agents) {
  agents <- check_character(agents, "agent", allow_na = FALSE)
  if (!length(agents) || any(!nzchar(agents))) {
    stop("`agent` must hold at least one crawler name and no empty name.", call. = FALSE)
  }
  unique(agents)
}

survey_check_paths <- function(paths) {
  paths <- check_character(paths, "urls", allow_na = FALSE)
  bad <- !startsWith(paths, "/") | grepl("[[:space:]#]", paths)
  if (any(bad)) {
    stop(sprintf(paste0("`urls` must be request targets beginning with \"/\", without ",
                        "blanks or \"#\"; %s is not."),
                 encodeString(paths[bad][1L], quote = "\"")), call. = FALSE)
  }
  unique(c("/", paths))
}

survey_check_readings <- function(readings) {
  readings <- check_character(readings, "readings", allow_na = FALSE)
  known <- c("rep", "yandex", "bing")
  if (!length(readings) || !all(readings %in% known)) {
    stop("`readings` must name one or more of \"rep\", \"yandex\" and \"bing\".", call. = FALSE)
  }
  unique(readings)
}

survey_check_bytes <- function(x, arg = substitute(x), positive = FALSE) {
  arg <- arg_name(arg)
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x < 0 || (positive && x == 0)) {
    stop(sprintf("`%s` must be a number of bytes (%s), not %s.", arg,
                 if (positive) "more than 0" else "0 or more", describe(x)), call. = FALSE)
  }
  as.double(x)
}

survey_check_output <- function(output) {
  output <- check_string(output)
  if (file.exists(output) && !dir.exists(output)) {
    stop(sprintf("`output` must name a directory, not the file %s.", show_string(output)),
         call. = FALSE)
  }
  if (dir.exists(output) && length(list.files(output, pattern = "^part-"))) {
    stop(sprintf(paste0("`output` (%s) already holds survey parts: give a new or empty ",
                        "directory."), show_string(output)), call. = FALSE)
  }
  dir.create(output, showWarnings = FALSE, recursive = TRUE)
  if (!dir.exists(output)) {
    stop(sprintf("`output`: the directory %s cannot be made.", show_string(output)),
         call. = FALSE)
  }
  normalizePath(output)
}

# ---- inputs ----------------------------------------------------------------

# WARC files (by their extension, wildcards expanded), or NULL for every
# other kind of input.
survey_warc_input <- function(robots) {
  if (!is.character(robots) || !length(robots) || anyNA(robots) || !is.null(names(robots))) {
    return(NULL)
  }
  if (!all(grepl("\\.warc(\\.gz)?$", robots, ignore.case = TRUE))) return(NULL)
  warc_paths(robots, "robots")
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
      # Sorted without the locale, so every machine lists the sites alike.
      rel <- sort(list.files(robots, pattern = pattern, recursive = TRUE), method = "radix")
      return(survey_sites_files(rel, rel, max_bytes, root = robots))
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
# short names only.
survey_new_sites <- function(site, path, body, size, status, root = NULL) {
  list(site = site, path = path, body = body, size = size, status = status, root = root)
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
  status[is.na(status) & size > max_bytes] <- "too_large"
  survey_new_sites(site, path, NULL, size, status, root)
}

survey_file <- function(root, path) if (is.null(root)) path else file.path(root, path)

# The value of `expr`, or NULL where it fails or warns.
survey_quietly <- function(expr) {
  tryCatch(expr, error = function(e) NULL, warning = function(w) NULL)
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
  known <- c("ok", "unavailable", "unreachable", warc_statuses)
  if (!all(outcome %in% known)) {
    stop(sprintf(paste0("robots objects in `robots` must have the status \"ok\", ",
                        "\"unavailable\" or \"unreachable\" (or an archive's outcome), ",
                        "not \"%s\"."),
                 outcome[!outcome %in% known][1L]), call. = FALSE)
  }
  body <- lapply(robots, function(r) if (is.raw(r$bytes)) r$bytes else raw(0))
  status <- ifelse(outcome == "ok", NA_character_, outcome)
  survey_sites_bodies(unname(site), unname(body), status, max_bytes)
}

survey_sites_bodies <- function(site, body, status, max_bytes) {
  size <- as.double(lengths(body))
  size[status %in% "no_body"] <- NA_real_
  status[is.na(status) & size > max_bytes] <- "too_large"
  # Bodies that will not be read do not travel to the workers.
  body[!is.na(status)] <- list(NULL)
  survey_new_sites(site, NULL, body, size, status)
}

#' Shares of sites that block each crawler
#'
#' Summarises a [robots_survey()] per crawler and reading: how many sites
#' were evaluated and which share of them blocks the crawler entirely,
#' partly or not at all.
#'
#' @param x,object A `robots_survey` data frame (a subset of one works too:
#'   only the columns `agent`, `reading`, `access` and `status`, and
#'   `disallow` when there is one, are used).
#' @param ... Ignored by `summary()`; passed on to [graphics::barplot()] by
#'   `plot()`.
#' @return `survey_summary()` and `summary()`: a data frame with one row per
#'   crawler and reading (by reading, then crawler, in the order of the
#'   survey), leaving out the pairs a reading does not evaluate, and the
#'   columns `agent`, `reading`, `sites` (rows with an access), `blocked`,
#'   `partly` and `allowed` (shares of `sites`, adding up to 1; `NA` when
#'   `sites` is 0) and `not_evaluated` (rows without an access: read errors,
#'   limits, ...). A survey made with `published = TRUE` adds `classed`
#'   (rows with a `disallow` class) and the shares of them that disallow the
#'   crawler `full`y, `partial`ly and `none`, as published surveys tabulate
#'   them. `plot()` draws one horizontal bar per row of the summary,
#'   split into the three shares, and returns the summary invisibly.
#' @seealso [robots_survey()]
#' @export
#' @examples
#' samples <- system.file("extdata", "survey", package = "ruleward")
#' res <- robots_survey(samples)
#' survey_summary(res)
#' plot(res)
#'
#' # Only the AI crawlers, REP reading:
#' ai <- res[res$agent %in% c("GPTBot", "CCBot", "ClaudeBot") & res$reading == "rep", ]
#' summary(ai)
survey_summary <- function(x) {
  need <- c("agent", "reading", "access", "status")
  if (!is.data.frame(x) || !all(need %in% names(x))) {
    stop("`x` must be a survey from robots_survey() (columns agent, reading, access, status).",
         call. = FALSE)
  }
  published <- "disallow" %in% names(x)
  key <- paste(x$reading, x$agent, sep = "\r")
  readings <- intersect(c("rep", "yandex", "bing"), x$reading)
  pairs <- unique(data.frame(agent = x$agent, reading = x$reading, key = key,
                             stringsAsFactors = FALSE))
  pairs <- pairs[order(match(pairs$reading, readings), match(pairs$agent, unique(x$agent))), ]
  names <- c("sites", "blocked", "partly", "allowed", "not_evaluated", "unsupported",
             "classed", "full", "partial", "none")
  counts <- lapply(pairs$key, function(k) {
    rows <- key == k
    access <- x$access[rows]
    disallow <- if (published) x$disallow[rows] else NA_character_
    c(sites = sum(!is.na(access)),
      blocked = sum(access %in% "blocked"), partly = sum(access %in% "partly"),
      allowed = sum(access %in% "allowed"), not_evaluated = sum(is.na(access)),
      unsupported = all(x$status[rows] %in% "unsupported_crawler"),
      classed = sum(!is.na(disallow)), full = sum(disallow %in% "full"),
      partial = sum(disallow %in% "partial"), none = sum(disallow %in% "none"))
  })
  counts <- do.call(rbind, counts)
  if (is.null(counts)) counts <- matrix(0, 0, length(names), dimnames = list(NULL, names))
  keep <- counts[, "unsupported"] == 0
  counts <- counts[keep, , drop = FALSE]
  share <- function(col, of) ifelse(counts[, of] > 0, counts[, col] / counts[, of], NA_real_)
  out <- data.frame(agent = pairs$agent[keep], reading = pairs$reading[keep],
                    sites = as.integer(counts[, "sites"]), blocked = share("blocked", "sites"),
                    partly = share("partly", "sites"), allowed = share("allowed", "sites"),
                    not_evaluated = as.integer(counts[, "not_evaluated"]),
                    stringsAsFactors = FALSE, row.names = NULL)
  if (published) {
    out$classed <- as.integer(counts[, "classed"])
    out$full <- share("full", "classed")
    out$partial <- share("partial", "classed")
    out$none <- share("none", "classed")
  }
  out
}

#' @rdname survey_summary
#' @export
summary.robots_survey <- function(object, ...) {
  survey_summary(object)
}

#' @rdname survey_summary
#' @export
plot.robots_survey <- function(x, ...) {
  s <- survey_summary(x)
  if (!nrow(s)) stop("The survey has no evaluated crawler to plot.", call. = FALSE)
  # Bars run from the top of the plot down, in the summary's order.
  s_rev <- s[rev(seq_len(nrow(s))), ]
  shares <- t(as.matrix(s_rev[c("blocked", "partly", "allowed")]))
  shares[is.na(shares)] <- 0
  labels <- paste0(s_rev$agent, " (", s_rev$reading, ")")
  gap <- c(0.2, ifelse(s_rev$reading[-1L] != s_rev$reading[-nrow(s_rev)], 1, 0.2))
  op <- graphics::par(mar = c(4, min(20, max(nchar(labels)) * 0.6 + 1), 4, 1))
  on.exit(graphics::par(op))
  colours <- c("#b2182b", "#f4a582", "#d1e5f0")
  graphics::barplot(shares, horiz = TRUE, names.arg = labels, las = 1, col = colours,
                    border = NA, space = gap, xlim = c(0, 1), xlab = "share of sites", ...)
  graphics::title("Which sites block which crawlers", line = 2.5)
  # The legend sits in the top margin, between the title and the bars.
  usr <- graphics::par("usr")
  graphics::legend(mean(usr[1:2]), usr[4], legend = c("blocked", "partly", "allowed"),
                   fill = colours, border = NA, horiz = TRUE, bty = "n", xpd = TRUE,
                   xjust = 0.5, yjust = 0, cex = 0.8)
  invisible(s)
}

# ---- chunks and the map over them ------------------------------------------

survey_workers <- function() {
  if (!survey_parallel()) return(1)
  max(1, suppressWarnings(future::nbrOfWorkers()))
}

survey_parallel <- function() {
  requireNamespace("future.apply", quietly = TRUE) &&
    !inherits(future::plan(), "sequential")
}

# Sites are dealt out to the chunks like cards: chunk k of m holds sites k,
# k + m, k + 2m, ... What a file costs follows its lines more than its
# bytes, and costly files can come in runs (a sorted directory keeps one
# host's files side by side), so dealt-out chunks cost alike where
# consecutive stretches need not. There are as many chunks as `chunk_size`
# and `chunk_bytes` need, rounded up to a whole number per worker when their
# number is known; a scheduler that takes any number of jobs gets the chunks
# as asked.
# Each chunk is one future, and a future costs some milliseconds however
# small it is, so a small survey makes just one chunk per worker. A chunk
# over `chunk_bytes` (the deal can put several large bodies together) is
# cut further. Each chunk knows the positions of its sites, by which the
# rows are put back in order.
#
# Rows written to files as they come are read back in the order of the
# files, so there the chunks are consecutive stretches of sites instead.
survey_chunks <- function(sites, chunk_size, chunk_bytes, workers, contiguous = FALSE) {
  n <- length(sites$site)
  if (!n) return(list())
  weight <- ifelse(is.na(sites$status) & !is.na(sites$size), sites$size, 0)
  m <- max(ceiling(n / chunk_size), ceiling(sum(weight) / chunk_bytes), 1)
  # A whole number of chunks per worker, so that no worker is left with one
  # more chunk than the others while they wait.
  if (is.finite(workers)) m <- min(n, ceiling(m / workers) * workers)
  dealt <- if (contiguous) {
    split(seq_len(n), ceiling(seq_len(n) * m / n))
  } else {
    split(seq_len(n), (seq_len(n) - 1L) %% m)
  }
  pieces <- unlist(lapply(dealt, function(index) {
    unname(split(index, survey_byte_runs(weight[index], chunk_bytes)))
  }), recursive = FALSE, use.names = FALSE)
  lapply(pieces, function(index) {
    list(index = index, root = sites$root, path = sites$path[index],
         body = sites$body[index], size = sites$size[index], status = sites$status[index])
  })
}

# A run number per body: a new run starts where the bytes so far would pass
# the limit.
survey_byte_runs <- function(weight, limit) {
  run <- integer(length(weight))
  k <- 1L
  bytes <- 0
  for (i in seq_along(weight)) {
    if (bytes > 0 && bytes + weight[i] > limit) {
      k <- k + 1L
      bytes <- 0
    }
    run[i] <- k
    bytes <- bytes + weight[i]
  }
  run
}

# The chunks' rows, put back in the order of the sites: every site has the
# same number of rows, so a site's rows are one block. The site, crawler and
# reading of a row follow from its place, so they are written here rather
# than sent back; a text column comes back as codes into its chunk's
# distinct values, and the codes are put in order before the strings are.
survey_combine <- function(parts, chunks, sites, question) {
  n_agents <- length(question$agents)
  n_readings <- length(question$readings)
  rows_per_site <- n_agents * n_readings
  index <- unlist(lapply(chunks, `[[`, "index"), use.names = FALSE)
  rows <- NULL
  if (is.unsorted(index)) {
    block <- order(index)
    rows <- rep((block - 1L) * rows_per_site, each = rows_per_site) +
      rep(seq_len(rows_per_site), length(index))
  }
  in_order <- function(x) if (is.null(rows)) x else x[rows]
  sent <- lapply(stats::setNames(nm = names(parts[[1L]])), function(col) {
    pieces <- lapply(parts, `[[`, col)
    if (!is.list(pieces[[1L]])) return(in_order(unlist(pieces, use.names = FALSE)))
    values <- unique(unlist(lapply(pieces, `[[`, "values"), use.names = FALSE))
    code <- unlist(lapply(pieces, function(p) match(p$values, values)[as.integer(p$code)]),
                   use.names = FALSE)
    values[in_order(code)]
  })
  n_sites <- length(sites$site)
  c(list(site = rep(sites$site, each = rows_per_site),
         agent = rep(rep(question$agents, each = n_readings), times = n_sites),
         reading = rep(question$readings, times = n_sites * n_agents)),
    sent)[c(survey_columns, if (question$published) survey_published_columns)]
}

# Each chunk is a future of its own, so that one failing chunk loses only
# its own rows: a chunk whose worker died (the process killed, a lost
# daemon) is run once more, on whichever worker is free, and if that fails
# too its rows say "worker_failed". Errors of R code in a chunk are not
# failures of a worker and stop the survey as they would sequentially.
survey_map <- function(chunks, question) {
  step <- if (requireNamespace("progressr", quietly = TRUE)) {
    progressr::progressor(steps = length(chunks))
  } else {
    function(...) invisible(NULL)
  }
  if (!(survey_parallel() && length(chunks) > 1L)) {
    return(lapply(chunks, survey_run, question = question, step = step))
  }
  launch <- function(chunk, attempt) {
    future::future(run(chunk, question, step, attempt), seed = FALSE, lazy = FALSE,
                   globals = list(run = survey_run, chunk = chunk, question = question,
                                  step = step, attempt = attempt),
                   packages = "ruleward")
  }
  futures <- vector("list", length(chunks))
  out <- vector("list", length(chunks))
  for (k in seq_along(chunks)) {
    futures[[k]] <- tryCatch(launch(chunks[[k]], 1L), FutureError = function(e) e)
  }
  for (k in seq_along(chunks)) {
    out[[k]] <- survey_value(futures[[k]])
    futures[k] <- list(NULL)
    if (inherits(out[[k]], "FutureError")) {
      again <- survey_value(tryCatch(launch(chunks[[k]], 2L), FutureError = function(e) e))
      out[[k]] <- if (inherits(again, "FutureError")) {
        survey_failed(chunks[[k]], question, conditionMessage(again))
      } else {
        again
      }
    }
  }
  out
}

# The value of a future, or the FutureError that says its worker is gone.
survey_value <- function(f) {
  if (inherits(f, "FutureError")) return(f)
  tryCatch(future::value(f), FutureError = function(e) e)
}

survey_run <- function(chunk, question, step, attempt = 1L) {
  survey_fault(chunk, question, attempt)
  rows <- if (!is.null(chunk$warc)) {
    survey_warc_rows(chunk, question)
  } else if (!is.null(chunk$site)) {
    survey_label(survey_chunk(chunk, question), chunk$site, question)
  } else {
    survey_chunk(chunk, question)
  }
  step()
  if (!is.null(question$output)) return(survey_write(rows, chunk$number, question))
  survey_pack(rows)
}

# Stands in for a worker that dies: the option
# `ruleward.survey_fault = list(chunk = k, attempts = n, dir = d)` kills the
# process that runs chunk k, the first n times any process runs it
# (counted by files in the directory d, since a scheduler may run a chunk
# again on its own), and never the session that asked for the survey.
survey_fault <- function(chunk, question, attempt) {
  fault <- question$fault
  if (is.null(fault) || !identical(as.integer(fault$chunk), as.integer(chunk$number))) return()
  if (Sys.getpid() == question$main) return()
  runs <- length(list.files(fault$dir, pattern = "^run-"))
  if (runs < (fault$attempts %||% 1L)) {
    file.create(file.path(fault$dir, sprintf("run-%d", Sys.getpid())))
    tools::pskill(Sys.getpid(), tools::SIGKILL)
    Sys.sleep(5)
  }
}

# The site, crawler and reading columns in front of a chunk's rows.
survey_label <- function(columns, site, question) {
  n_agents <- length(question$agents)
  n_readings <- length(question$readings)
  n_sites <- length(site)
  c(list(site = rep(as.character(site), each = n_agents * n_readings),
         agent = rep(rep(question$agents, each = n_readings), times = n_sites),
         reading = rep(question$readings, times = n_sites * n_agents)),
    columns)[c(survey_columns, if (question$published) survey_published_columns)]
}

# The rows of one WARC file: read on the worker, one site per kept capture.
survey_warc_rows <- function(chunk, question) {
  sites <- robots_read_warc(chunk$warc, max_bytes = max(1, question$max_bytes))
  table <- survey_sites_fetched(unclass(sites), question$max_bytes)
  part <- list(index = seq_along(table$site), root = NULL, path = NULL, body = table$body,
               size = table$size, status = table$status)
  survey_label(survey_chunk(part, question), table$site, question)
}

# Rows for a chunk that could not be run: the sites it held (for a WARC
# file, the file itself), every row with the status "worker_failed".
survey_failed <- function(chunk, question, message) {
  warning(sprintf("A survey chunk failed twice on its workers (%s); its rows have the status \"worker_failed\".",
                  message), call. = FALSE)
  n_sites <- if (!is.null(chunk$warc)) 1L else length(chunk$index)
  columns <- survey_blank(n_sites, length(question$agents) * length(question$readings),
                          rep("worker_failed", n_sites))
  columns$problem_lines <- columns$problem_lines
  columns$size <- rep(NA_real_, length(columns$status))
  if (question$published) {
    columns$disallow <- rep(NA_character_, length(columns$status))
    columns$outcome <- rep("worker_failed", length(columns$status))
  }
  columns <- columns[setdiff(c(survey_columns, if (question$published) survey_published_columns),
                             c("site", "agent", "reading"))]
  if (!is.null(chunk$warc)) {
    columns <- survey_label(columns, chunk$warc, question)
  } else if (!is.null(chunk$site)) {
    columns <- survey_label(columns, chunk$site, question)
  }
  if (!is.null(question$output)) return(survey_write(columns, chunk$number, question))
  survey_pack(columns)
}

# Chunks that carry their own site, crawler and reading columns, one after
# the other.
survey_concat <- function(parts) {
  lapply(stats::setNames(nm = names(parts[[1L]])), function(col) {
    pieces <- lapply(parts, `[[`, col)
    if (!is.list(pieces[[1L]])) return(unlist(pieces, use.names = FALSE))
    unlist(lapply(pieces, function(p) p$values[as.integer(p$code)]), use.names = FALSE)
  })
}

# A chunk's rows travel back with each text column as its distinct values
# and a code per row: a few verdict, status and path words repeat over
# thousands of rows, and R writes every string of a character vector out in
# full.
survey_pack <- function(columns) {
  lapply(columns, function(x) {
    if (!is.character(x)) return(x)
    values <- unique(x)
    code <- match(x, values)
    # A byte per row where the distinct values are few, as they mostly are.
    if (length(values) < 256L) code <- as.raw(code)
    list(code = code, values = values)
  })
}

# ---- one chunk -------------------------------------------------------------

# Reads the chunk's bodies, asks every reading and returns the chunk's rows
# as a list of columns, all but the site, crawler and reading. Runs on the worker: everything it needs arrives in
# `chunk` and `question`.
survey_chunk <- function(chunk, question) {
  n_sites <- length(chunk$index)
  if (!is.null(chunk$path)) chunk <- survey_read(chunk, question$max_bytes)
  status <- chunk$status
  read <- which(is.na(status))
  bodies <- chunk$body[read]
  agents <- question$agents
  paths <- question$paths
  n_agents <- length(agents)

  per_reading <- lapply(question$readings, function(reading) {
    out <- survey_blank(n_sites, n_agents, status)
    supported <- survey_supported(reading, agents)
    out$status[rep(!supported, times = n_sites)] <- "unsupported_crawler"
    if (length(read) && any(supported)) {
      answers <- survey_engine(reading, bodies, agents[supported], paths)
      cells <- survey_cells(read, which(supported), n_agents)
      decided <- survey_verdicts(answers, paths, length(read), sum(supported))
      for (col in names(decided)) out[[col]][cells] <- decided[[col]]
      empty <- rep(lengths(bodies) == 0L, each = sum(supported))
      out$status[cells[empty & decided$status == "evaluated"]] <- "empty"
      out$parse_status[cells] <- rep(answers$parse_status, each = sum(supported))
      if (reading == "rep") {
        out$problem_lines[cells] <- rep(answers$problem_lines, each = sum(supported))
      }
    }
    for (outcome in intersect(c("unavailable", "unreachable"), status)) {
      cells <- survey_cells(which(status == outcome), which(supported), n_agents)
      blocked <- outcome == "unreachable"
      out$access[cells] <- if (blocked) "blocked" else "allowed"
      out$blocked_paths[cells] <- if (blocked) paste(paths, collapse = " ") else ""
      out$blocking_lines[cells] <- ""
    }
    out
  })

  # Interleave the readings: rows run by site, then agent, then reading.
  # The site, crawler and reading columns are written when the chunks are
  # put together.
  n_readings <- length(question$readings)
  order <- as.vector(matrix(seq_len(n_sites * n_agents * n_readings), nrow = n_readings,
                            byrow = TRUE))
  columns <- lapply(stats::setNames(nm = names(per_reading[[1L]])),
                    function(col) unlist(lapply(per_reading, `[[`, col))[order])
  columns$size <- rep(as.double(chunk$size), each = n_agents * n_readings)
  if (isTRUE(question$published)) {
    columns$disallow <- survey_disallow(chunk, status, question)
    columns$outcome <- rep(survey_outcome(chunk$body, status), each = n_agents * n_readings)
  }
  columns
}

# ---- the published method ------------------------------------------------------
#
# Each site is probed at "/", at every path its file names in an Allow or
# Disallow rule (the literal part, up to the first "*" or "$") and at one
# path no file names; a crawler is "full"y disallowed when every probe is
# disallowed, "none" when every probe is allowed, "partial" otherwise.

survey_dummy_path <- "/ruleward-unnamed-probe-7c1d2e/"

survey_site_probes <- function(body) {
  if (!length(body)) return(c("/", survey_dummy_path))
  rules <- .Call(`_ruleward_ruleward_rep_directives_raw_`, body)
  value <- rules$value[rules$type %in% c("allow", "disallow")]
  value <- sub("[*$].*$", "", value, useBytes = TRUE)
  # Only paths a request can have: from "/" on, without blanks or "#".
  value <- value[startsWith(value, "/") & !grepl("[[:space:]#]", value, useBytes = TRUE)]
  unique(c("/", value, survey_dummy_path))
}

# One class per row of the chunk (site, then agent, then reading).
survey_disallow <- function(chunk, status, question) {
  agents <- question$agents
  n_agents <- length(agents)
  per_reading <- lapply(question$readings, function(reading) {
    out <- rep(NA_character_, length(status) * n_agents)
    supported <- survey_supported(reading, agents)
    if (!any(supported)) return(out)
    for (i in which(is.na(status))) {
      body <- chunk$body[[i]]
      probes <- survey_site_probes(body)
      answers <- survey_engine(reading, list(body), agents[supported], probes)
      ok <- matrix(answers$status == "evaluated", length(probes))
      blocked <- matrix(!answers$allowed, length(probes))
      n_blocked <- colSums(blocked & ok)
      class <- ifelse(n_blocked == length(probes), "full", ifelse(n_blocked == 0L, "none",
                                                                   "partial"))
      class[colSums(!ok) > 0L] <- NA_character_
      out[(i - 1L) * n_agents + which(supported)] <- class
    }
    # As the access column has it: nothing is disallowed when the file is
    # unavailable, everything when the site is unreachable.
    for (outcome in c("unavailable", "unreachable")) {
      sites <- which(status %in% outcome)
      cells <- survey_cells(sites, which(supported), n_agents)
      out[cells] <- if (outcome == "unreachable") "full" else "none"
    }
    out
  })
  n_readings <- length(question$readings)
  order <- as.vector(matrix(seq_len(length(status) * n_agents * n_readings),
                            nrow = n_readings, byrow = TRUE))
  unlist(per_reading)[order]
}

# What a site's capture or file was: "empty", "no_rules" or "with_rules"
# for a body, the fetch outcome otherwise ("unavailable", "unreachable",
# "redirect_unresolved", "no_capture"), and "unreadable" for a body that
# could not be read or was too large.
survey_outcome <- function(body, status) {
  out <- ifelse(status %in% c("unavailable", "unreachable", "redirect_unresolved",
                              "no_capture"), status, "unreadable")
  for (i in which(is.na(status))) {
    b <- body[[i]]
    out[i] <- if (!length(b)) {
      "empty"
    } else {
      type <- .Call(`_ruleward_ruleward_rep_directives_raw_`, b)$type
      if (any(type %in% c("allow", "disallow"))) "with_rules" else "no_rules"
    }
  }
  out
}

# Rows of one reading for a chunk (site-major, then agent), before any
# answer: the site's status where it has one, no verdict.
survey_blank <- function(n_sites, n_agents, status) {
  n <- n_sites * n_agents
  list(access = rep(NA_character_, n), blocked_paths = rep(NA_character_, n),
       root_line = rep(NA_integer_, n), root_rule = rep(NA_character_, n),
       blocking_lines = rep(NA_character_, n), parse_status = rep(NA_character_, n),
       problem_lines = rep(NA_integer_, n),
       status = rep(ifelse(is.na(status), "evaluated", status), each = n_agents))
}

# Positions, among a chunk's rows of one reading, of the given sites and
# agents (site-major).
survey_cells <- function(sites, agents, n_agents) {
  as.vector(outer(agents, (sites - 1L) * n_agents, `+`))
}

survey_read <- function(chunk, max_bytes) {
  body <- vector("list", length(chunk$path))
  for (i in which(is.na(chunk$status))) {
    # One byte more than allowed tells a file that grew past the limit.
    n <- min(chunk$size[i], max_bytes) + 1
    bytes <- tryCatch(readBin(survey_file(chunk$root, chunk$path[i]), "raw", n), error = function(e) NULL,
                      warning = function(w) NULL)
    if (is.null(bytes)) {
      chunk$status[i] <- "read_error"
    } else if (length(bytes) > max_bytes) {
      chunk$status[i] <- "too_large"
    } else {
      body[[i]] <- bytes
      chunk$size[i] <- length(bytes)
    }
  }
  chunk$body <- body
  chunk$path <- NULL
  chunk
}

# Which crawler names a reading evaluates, asked of the reading itself on
# an empty body, so that the survey never keeps its own list.
survey_supported <- function(reading, agents) {
  if (reading == "rep") return(rep(TRUE, length(agents)))
  answers <- survey_engine(reading, list(raw(0)), agents, "/")
  answers$status != "unsupported_crawler"
}

# From the answers for every (body, agent, path), path varying fastest, to
# one verdict per (body, agent).
survey_verdicts <- function(answers, paths, n_bodies, n_agents) {
  n_paths <- length(paths)
  n <- n_bodies * n_agents
  row_status <- matrix(answers$status, n_paths, n)
  done <- colSums(row_status != "evaluated") == 0L
  first_bad <- rep("evaluated", n)
  first_bad[!done] <- apply(row_status[, !done, drop = FALSE], 2L,
                            function(s) s[s != "evaluated"][1L])
  blocked <- matrix(!answers$allowed, n_paths, n)
  blocked[, !done] <- FALSE
  n_blocked <- colSums(blocked)
  verdict <- ifelse(n_blocked == n_paths, "blocked", ifelse(n_blocked == 0L, "allowed", "partly"))
  root <- seq(1L, by = n_paths, length.out = n)
  root_line <- answers$line[root]
  root_line[root_line %in% 0L] <- NA_integer_
  list(access = ifelse(done, verdict, NA_character_),
       blocked_paths = ifelse(done, survey_blocked_paths(blocked, paths), NA_character_),
       root_line = ifelse(done, root_line, NA_integer_),
       root_rule = ifelse(done, answers$rule[root], NA_character_),
       blocking_lines = ifelse(done, survey_blocking_lines(blocked, answers$line), NA_character_),
       status = ifelse(done, "evaluated", first_bad))
}

# A survey has few distinct patterns of blocked paths: each pattern is
# pasted once and looked up by its number.
survey_blocked_paths <- function(blocked, paths) {
  if (length(paths) > 50L) {
    return(apply(blocked, 2L, function(b) paste(paths[b], collapse = " ")))
  }
  code <- colSums(blocked * 2^(seq_along(paths) - 1L))
  distinct <- unique(code)
  text <- vapply(distinct, function(k) {
    paste(paths[(k %/% 2^(seq_along(paths) - 1L)) %% 2 == 1], collapse = " ")
  }, "")
  text[match(code, distinct)]
}

# The distinct lines that blocked a column's paths, ascending. Mostly one
# line blocks them all (or none does), which row-wise minima and maxima
# settle for every column at once; the other columns are sorted one by one.
survey_blocking_lines <- function(blocked, line) {
  line <- matrix(line, nrow(blocked), ncol(blocked))
  line[!blocked | is.na(line) | line <= 0L] <- NA_integer_
  low <- high <- rep(NA_integer_, ncol(line))
  for (r in seq_len(nrow(line))) {
    low <- pmin(low, line[r, ], na.rm = TRUE)
    high <- pmax(high, line[r, ], na.rm = TRUE)
  }
  out <- ifelse(is.na(low), "", as.character(low))
  several <- which(!is.na(low) & low != high)
  out[several] <- vapply(several, function(k) {
    paste(sort(unique(line[!is.na(line[, k]), k])), collapse = " ")
  }, "")
  out
}

# ---- engines ---------------------------------------------------------------
#
# One function per reading. Each takes a list of raw bodies, crawler names
# and probe paths and answers every (body, agent, path), path varying
# fastest, with the columns `status`, `allowed`, `line` (0 or NA when no
# line decided) and `rule`, plus per body `parse_status` (and for the REP
# reading `problem_lines`).

survey_engine <- function(reading, bodies, agents, paths) {
  switch(reading,
         rep = survey_rep(bodies, agents, paths),
         yandex = survey_yandex(bodies, agents, paths),
         bing = survey_bing(bodies, agents, paths))
}

survey_grid <- function(n_bodies, agents, paths) {
  list(body = rep(seq_len(n_bodies), each = length(agents) * length(paths)),
       agent = rep(rep(agents, each = length(paths)), times = n_bodies),
       target = rep(paths, times = n_bodies * length(agents)))
}

survey_rep <- function(bodies, agents, paths) {
  urls <- rep(paths, times = length(agents))
  who <- rep(agents, each = length(paths))
  answers <- lapply(bodies, function(body) {
    policy <- .Call(`_ruleward_ruleward_rep_policy_compile_`, body)
    # The parse that compiled the policy also counted the lines it repaired.
    repaired <- .Call(`_ruleward_ruleward_rep_policy_stats_`, policy)$repaired_lines
    c(.Call(`_ruleward_ruleward_rep_policy_query_`, policy, urls, who),
      list(problem_lines = repaired))
  })
  problem_lines <- vapply(answers, `[[`, integer(1), "problem_lines")
  allowed <- unlist(lapply(answers, `[[`, "allowed"))
  list(status = rep("evaluated", length(allowed)), allowed = allowed,
       line = unlist(lapply(answers, `[[`, "line")),
       rule = unlist(lapply(answers, `[[`, "rule")),
       parse_status = rep("parsed", length(bodies)),
       problem_lines = problem_lines)
}

survey_yandex <- function(bodies, agents, paths) {
  rows <- survey_grid(length(bodies), agents, paths)
  out <- .Call(`_ruleward_ruleward_yandex_rows_`, bodies, rows$body, rows$agent, rows$target,
               FALSE)
  list(status = out$status, allowed = out$allowed, line = out$line, rule = out$rule,
       parse_status = rep("parsed", length(bodies)))
}

survey_bing <- function(bodies, agents, paths) {
  rows <- survey_grid(length(bodies), agents, paths)
  out <- .Call(`_ruleward_ruleward_bing_rows_`, bodies, rows$body, rows$agent, rows$target,
               FALSE)
  # One word across the readings for a crawler a reading does not evaluate.
  status <- out$status
  status[status == "unsupported_profile"] <- "unsupported_crawler"
  per_body <- seq(1L, by = length(agents) * length(paths), length.out = length(bodies))
  list(status = status, allowed = out$allowed, line = out$line, rule = out$rule,
       parse_status = out$parse_status[per_body])
}
