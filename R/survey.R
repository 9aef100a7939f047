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
#' Every probe path in `paths` is evaluated for the crawler under the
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
#' * `"not_robots"`: a file or body given is no robots.txt (an image or
#'   other binary data, gzip data, an archive, PDF, JSON or XML, told by its
#'   first bytes), as [robots_read()] has it; an archived answer is read as
#'   the site's robots.txt whatever its bytes;
#' * `"no_body"`: a data-frame row without a body (`NA` or `NULL`);
#' * `"empty"`: the body has no bytes; it holds no rules, so every probe is
#'   allowed (the rows are evaluated and have an access);
#' * `"html"`: the body looks like an HTML page (a site that serves its home
#'   page or an error page in place of robots.txt); it is read as rules all
#'   the same, as a crawler would, and the rows have an access;
#'   [survey_summary()] counts these sites in a column of their own;
#' * `"unavailable"`, `"unreachable"`: the fetch outcomes of a `robots`
#'   object. An unavailable robots.txt (HTTP 4xx) lets a crawler fetch
#'   everything (`"allowed"`); an unreachable one (5xx, network error) lets
#'   it fetch nothing (`"blocked"`).
#'
#' * for WARC files, the outcomes of [robots_read_warc()] that no crawler can
#'   act on: `"redirect_unresolved"`, `"no_capture"`, and the problem of a
#'   record that could not be read (`"bad_length"`, `"broken_gzip"`, ...);
#' * `"worker_failed"`: the chunk holding the site failed twice on the
#'   workers: they died, did not finish within `chunk_deadline`, or sent a
#'   result that was refused (see Parallel work).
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
#' kept. When no worker is left at all (every daemon lost), the chunks wait
#' for one to come back (daemons launched again are used as they connect)
#' for at most `getOption("ruleward.survey_worker_wait", 60)` seconds, and
#' then end as `"worker_failed"` too: a survey never waits for ever. A
#' chunk still running after `chunk_deadline` seconds (a worker stopped or
#' gone silent) is given up on its worker and run on another, and whatever
#' that worker sends later is dropped. Each result is checked before it is
#' kept (its columns, their types and lengths, its rows for the chunk's
#' sites, a part's file and MD5 sum): one that does not fit is run once
#' more, and then `"worker_failed"`, so that a misbehaving worker never puts
#' answers on the wrong sites. Workers running another version of ruleward
#' stop the survey with a message naming both versions. An error in the
#' survey's own code stops the survey as it would sequentially.
#'
#' @section Workers on other hosts:
#' Under `future::plan(future.mirai::mirai_cluster)` the chunks run on
#' `mirai` daemons, which can live on other machines and dial back to this
#' session. Use a `tls+tcp://` URL, so that the connection is encrypted and
#' only daemons given this session's certificate can join (mirai makes a
#' single-use certificate and hands it to the daemons it launches):
#' ```
#' # Hosts reached by SSH; each dials back to this machine's address:
#' mirai::daemons(url = mirai::host_url(tls = TRUE, port = 5555),
#'                remote = mirai::ssh_config(c("ssh://node1", "ssh://node2")))
#' # Hosts behind a firewall: through SSH tunnels, to 127.0.0.1 here:
#' mirai::daemons(n = 2, url = "tls+tcp://127.0.0.1:5555",
#'                remote = mirai::ssh_config("ssh://node1", tunnel = TRUE))
#' # A cluster scheduler (Slurm; options as for sbatch):
#' mirai::daemons(n = 20, url = mirai::host_url(tls = TRUE),
#'                remote = mirai::cluster_config(command = "sbatch",
#'                                               options = "#SBATCH --mem=8G"))
#' future::plan(future.mirai::mirai_cluster)
#' handle <- robots_survey("crawl/*.warc.gz", output = "/shared/survey")
#' ```
#' The daemons need `ruleward` installed and, for files, archives and
#' `output`, the same paths on a shared file system. A daemon lost mid-survey
#' costs only its chunk, which runs again on another; daemons added with
#' `mirai::launch_remote()` while the survey runs take chunks as they
#' connect.
#'
#' @section Archives:
#' WARC files (paths or http(s) URLs ending in `.warc` or `.warc.gz`, such as
#' those [warc_paths()] reads from a crawl's listing; a wildcard such as
#' `"crawl/*.warc.gz"` is expanded) are read with [robots_read_warc()] on the
#' worker that surveys them: only the rows travel. A file on disk larger
#' than `getOption("ruleward.warc_chunk_bytes")` bytes (16 MiB by default;
#' `Inf` reads every file whole) is read in ranges of about that size, each
#' a chunk of its own, cut where a record starts (a gzip member whose data
#' begins a record, or a version line after a record's end), so that one
#' large file keeps every worker busy and a worker's memory follows its
#' range (about 370 MB for a range of 16 MiB of a `.warc.gz`), not the
#' file. The result is the one a whole-file reading gives: a URL captured in
#' two ranges, a redirect whose target lies in another range and a request
#' answered in another range are joined in this session from the small
#' table of captures each range sends back, reading again only the bodies
#' such redirects end at. A file compressed as one gzip stream, a URL and a
#' zstd file are read whole. A
#' site is a scheme, host and port, as RFC 9309 has it; one capture per site
#' is kept (see [robots_read_warc()]), and its outcome decides as for fetched
#' sites, `rate_limited` included. Redirects are followed within one file, and
#' a site captured in two files has rows from each.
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
#' or a body that is no robots.txt) or `"worker_failed"`. [survey_summary()] then
#' gives the share of sites fully disallowing each crawler.
#'
#' @section Usage preferences:
#' Each REP row also says what the site's file states, for the crawler,
#' about using what it fetches at `/`: the `Content-Usage` and
#' `Content-Signal` lines of the groups that count for it, read as
#' [rep_usage()] reads them (the longest matching path decides, `n` wins
#' among equals), one column per label each vocabulary defines. Each is
#' `"y"`, `"n"`, `"unknown"` (a value other than `y` or `n`, or a
#' `Content-Usage` line that does not parse), or `NA` when nothing is stated
#' or the row has no answer. A crawler that may not fetch `/` gets no
#' preference (`usage_status = "disallowed"`). The Yandex and Bing readings
#' do not read these lines: their rows say `"not_read"`.
#' [survey_summary()] and [survey_trend()] count them with `by = "usage"`.
#'
#' @section Output to disk:
#' With `output = dir` each chunk's rows are written to a part of their own
#' in `dir/parts/` (Parquet or CSV, as `format` says) by the worker that made
#' them, and the call returns a handle; the rows are never all in memory.
#' [survey_collect()] reads them back into exactly the table the survey
#' returns without `output`; [survey_summary()] and [survey_trend()] take
#' the handle or the directory and read only the columns they count.
#' An archive file read in ranges (see Archives) has a part per range,
#' written as each range is done; once every range has its part, this
#' session joins them as a survey in memory does, writing again the parts
#' whose rows the join changes. The ranges are recorded, so a survey that
#' is resumed reads the ranges it started with, whatever the option says
#' then. A range that failed on the workers leaves its file's rows as each
#' range read them alone, the failed range's saying `"worker_failed"`,
#' until a run takes that range again.
#'
#' Every part is written under a temporary name, checked and renamed, so
#' a part in the folder is whole; a write that fails (a full disk, a folder
#' that cannot be written) stops the survey with an error naming the file.
#' `dir/survey.rds` records the question (crawlers, probe paths, readings,
#' the published method, `max_bytes`, the format), a fingerprint of the
#' inputs by their bytes (sites by their bodies, archive files on disk by
#' their MD5 sums, read again only when a file's size or times changed;
#' archives given by URL by the URL), and each finished part with the
#' inputs it covers and its MD5 sum, which [survey_collect()] checks. A
#' survey that
#' stops (an error, an interrupt, a killed job) is resumed by running the
#' same call again on the same folder: only the inputs no finished part
#' covers are surveyed, chunks whose workers failed are tried again, and the
#' collected table is the one an uninterrupted run gives. A different
#' question on that folder is refused, naming what differs, and so is a
#' second survey writing to it at the same time.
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
#' @param paths Probe paths: request targets beginning with `/`, without
#'   blanks or `#`. `"/"` is added first when it is missing; repeated paths
#'   are asked once.
#' @param urls Deprecated: the former name of `paths` (it holds paths, not
#'   URLs). Still read, with a warning.
#' @param readings Which readings to ask: any of `"rep"`, `"yandex"` and
#'   `"bing"`.
#' @param chunk_size Most sites in one chunk (a positive whole number).
#' @param chunk_deadline Seconds a chunk may take on a worker before it is
#'   given up there and run on another (its late result, should it come, is
#'   dropped); a chunk given up twice has the status `"worker_failed"`.
#'   `NULL` (the default) allows each chunk 10 minutes and a second more
#'   per MB of its bodies or archive file (an hour for an archive given by
#'   URL), far more than a working worker needs. Used only with parallel
#'   workers.
#' @param chunk_bytes Most body bytes in one chunk (more than 0): with
#'   `chunk_size` it bounds the memory a worker needs. A body larger than
#'   this gets a chunk of its own.
#' @param max_bytes Most bytes of each body read: a whole number from 1 on,
#'   or `Inf`. A body over it is cut there and the cut body is read, as by
#'   [robots_read()], [robots_fetch()] and [robots_read_warc()], whose
#'   default of 4 MiB it shares; its rows have `truncated = TRUE`.
#' @param rate_limited The outcome of a 429 response captured in an archive:
#'   `"unreachable"` (the default) or `"unavailable"`, as in
#'   [robots_fetch()] and [robots_read_warc()]. Fetched `robots` objects
#'   carry the outcome they were fetched with.
#' @param pattern A regular expression for the file names to read when
#'   `robots` is a directory; `NULL` reads every file.
#' @param published `TRUE` adds the columns `disallow` and `outcome` of the
#'   published method (see Published method).
#' @param output `NULL`, or a directory to write the rows to as they come
#'   (see Output to disk): a new or empty one, or one holding a survey of
#'   the same question to finish.
#' @param format With `output`, the parts' format: `"parquet"` (the
#'   default, with the `nanoparquet` package; typed columns, read by arrow,
#'   DuckDB or Spark as one dataset) or `"csv"` (text cells that a
#'   spreadsheet would take for a formula are written with a leading `'`,
#'   and read back without it).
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
#'   * `size`: the bytes of the body read (`NA` when unknown);
#'   * `truncated`: whether `max_bytes` (or, in an archive, the crawler) cut
#'     the body; `NA` when unknown;
#'   * `status`: `"evaluated"` or why not (see Inputs and statuses);
#'   * `usage_train_ai`, `usage_search`: the `Content-Usage` labels
#'     `train-ai` and `search` at `/` (see Usage preferences);
#'   * `signal_search`, `signal_ai_input`, `signal_ai_train`: the
#'     `Content-Signal` labels `search`, `ai-input` and `ai-train` at `/`;
#'   * `usage_other`: the other labels the deciding lines state at `/`, as
#'     `vocabulary label=value` separated by `", "` (labels of earlier or
#'     later drafts: `content-usage tdm=n`); `""` when none;
#'   * `usage_lines`: the usage lines that decided `/`, ascending and
#'     separated by a space; `""` when none;
#'   * `usage_elsewhere`: `TRUE` when a path named by a usage line of the
#'     file (its pattern with `*` matching nothing), which the crawler may
#'     fetch, gets other preferences than `/`;
#'   * `usage_status`: `"evaluated"`, `"disallowed"` (`/` may not be
#'     fetched: no preference), `"not_read"` (a reading that does not read
#'     usage lines), or the row's `status` when it has no answer;
#'   * with `published = TRUE`, `disallow` and `outcome` (see Published
#'     method).
#'
#'   Every column is atomic, so [utils::write.csv()] writes the table as it
#'   is. The attributes `"agent"`, `"urls"` (the probe paths, under the name
#'   saved surveys know them by) and `"readings"` hold the arguments after
#'   checking, and `"rerun_chunks"` the number of chunks
#'   run a second time because their worker died, was too slow or sent a
#'   result that was refused (a message says so when
#'   there are any; their rows are as any other's). With `output`, a `robots_survey_output`
#'   handle instead (see [survey_collect()]).
#' @seealso [survey_summary()] and [plot.robots_survey()] for the shares of
#'   sites; [rep_verdicts()], [yandex_verdicts()] and [bing_verdicts()] for the
#'   readings row by row.
#' @export
#' @examples
#' samples <- system.file("extdata", "survey", package = "ruleward")
#' res <- robots_survey(samples, agent = c("otherbot", "GPTBot", "Yandex", "bingbot"),
#'                      paths = c("/", "/api/", "/search?q=a"))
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
                          paths = c("/", "/search?q=a", "/wp-admin/", "/api/", "/private/",
                                    "/images/photo.jpg", "/blog/post.html"),
                          readings = c("rep", "yandex", "bing"),
                          chunk_size = 10000L, chunk_bytes = 64 * 2^20,
                          max_bytes = default_max_bytes, pattern = NULL, published = FALSE,
                          output = NULL, format = c("parquet", "csv"),
                          rate_limited = c("unreachable", "unavailable"),
                          chunk_deadline = NULL, urls = NULL) {
  agent <- survey_check_agents(agent)
  paths_arg <- "paths"
  if (!is.null(urls)) {
    if (!missing(paths)) {
      stop("`urls` is the former name of `paths`: give one of them.", call. = FALSE)
    }
    warning("`urls` is deprecated: name the probe paths `paths`.", call. = FALSE)
    paths <- urls
    paths_arg <- "urls"
  }
  paths <- survey_check_paths(paths, paths_arg)
  readings <- survey_check_readings(readings)
  chunk_size <- check_count(chunk_size)
  chunk_bytes <- check_bytes(chunk_bytes)
  max_bytes <- check_max_bytes(max_bytes)
  if (!is.null(pattern)) pattern <- check_string(pattern)
  published <- check_flag(published)
  rate_limited <- check_rate_limited(rate_limited)
  if (!is.null(chunk_deadline)) chunk_deadline <- check_seconds(chunk_deadline, "chunk_deadline")
  if (!is.null(output)) {
    output <- survey_check_output(output)
    format <- survey_check_format(format)
  }

  question <- list(agents = agent, paths = paths, readings = readings, max_bytes = max_bytes,
                   published = published, rate_limited = rate_limited, output = output,
                   format = if (is.null(output)) NULL else format,
                   fault = getOption("ruleward.survey_fault"), main = Sys.getpid(),
                   chunk_deadline = chunk_deadline,
                   version = as.character(utils::packageVersion("ruleward")))
  # Archives (given as such, or found in a folder among robots.txt files)
  # are read one file per chunk on the worker; the other sites are dealt
  # out to chunks.
  warc <- survey_warc_input(robots)
  sites <- NULL
  if (is.null(warc)) {
    sites <- survey_sites(robots, pattern, max_bytes)
    warc <- attr(sites, "warc")
  }
  if (!is.null(output)) {
    return(survey_output_run(output, question, warc, sites, chunk_size, chunk_bytes))
  }
  chunks <- list()
  if (!is.null(sites) && (length(sites$site) || !length(warc))) {
    chunks <- survey_chunks(sites, chunk_size, chunk_bytes, survey_workers())
  }
  n_site_chunks <- length(chunks)
  chunks <- c(chunks, survey_warc_chunks(warc))
  for (k in seq_along(chunks)) chunks[[k]]$number <- k
  parts <- survey_map(chunks, question)
  columns <- survey_empty_columns(published)
  from_sites <- seq_len(n_site_chunks)
  pieces <- list()
  if (n_site_chunks) {
    pieces[[1L]] <- survey_combine(parts[from_sites], chunks[from_sites], sites, question)
  }
  if (length(parts) > n_site_chunks) {
    from_warc <- seq.int(n_site_chunks + 1L, length(parts))
    pieces[[length(pieces) + 1L]] <- survey_warc_combine(parts[from_warc], chunks[from_warc],
                                                         question)
  }
  if (length(pieces) == 1L) columns <- pieces[[1L]]
  if (length(pieces) == 2L) {
    columns <- lapply(stats::setNames(nm = names(pieces[[1L]])),
                      function(col) c(pieces[[1L]][[col]], pieces[[2L]][[col]]))
  }
  survey_table(columns, question, survey_rerun_count(parts))
}

# ---- argument checks -------------------------------------------------------

survey_check_agents <- function(agents) {
  agents <- check_character(agents, "agent", allow_na = FALSE)
  if (!length(agents) || any(!nzchar(agents))) {
    stop("`agent` must hold at least one crawler name and no empty name.", call. = FALSE)
  }
  warn_not_tokens(agents, "agent")
  unique(agents)
}

survey_check_paths <- function(paths, arg = "paths") {
  paths <- check_character(paths, arg, allow_na = FALSE)
  bad <- !startsWith(paths, "/") | grepl("[[:space:]#]", paths)
  if (any(bad)) {
    stop(sprintf(paste0("`%s` must be request targets beginning with \"/\", without ",
                        "blanks or \"#\"; %s is not."),
                 arg, encodeString(paths[bad][1L], quote = "\"")), call. = FALSE)
  }
  unique(c("/", paths))
}

survey_check_readings <- function(readings) {
  readings <- check_character(readings, "readings", allow_na = FALSE)
  if (!length(readings) || !all(readings %in% reading_names)) {
    stop(sprintf("`readings` must name one or more of %s.", quoted_list(reading_names)),
         call. = FALSE)
  }
  unique(readings)
}

survey_check_output <- function(output) {
  output <- check_string(output)
  if (!nzchar(output)) {
    stop("`output` must name a directory, not the empty string.", call. = FALSE)
  }
  if (file.exists(output) && !dir.exists(output)) {
    stop(sprintf("`output` must name a directory, not the file %s.", show_string(output)),
         call. = FALSE)
  }
  # The folder is made, claimed and compared with the question once the
  # inputs are known (see survey_open()); workers write to it by its full
  # path, whatever their working directory.
  output <- path.expand(output)
  if (!grepl("^(/|[A-Za-z]:[/\\\\])", output)) output <- file.path(getwd(), output)
  output
}

# ---- listing and reading files --------------------------------------------

