#' Compile a robots.txt body for the REP reading
#'
#' Parses a body once and keeps what the REP reading needs to answer from it:
#' the groups, which crawler names they concern, and an index of their Allow
#' and Disallow patterns. Give the result to [rep_verdicts()],
#' [rep_allowed()] and the other REP functions wherever a body is expected,
#' as often as you like: each call then costs only the URLs it asks about.
#'
#' The object keeps the body's bytes beside the compiled form, which lives
#' outside R's memory. The compiled form always answers for the bytes the
#' object holds: if `bytes` is changed, they are compiled again on next use. A compiled object that was saved with [saveRDS()] and
#' read back, or sent to another R process (a `parallel` cluster worker, a
#' `future`), has lost its compiled form but not its bytes: it is compiled
#' again, once, the first time it is used there.
#'
#' @param robots One robots.txt body: a single string (its bytes are used as
#'   they are, whatever the string's declared encoding), a raw vector, a
#'   `robots` object from [robots_read()] or [robots_fetch()], or a compiled
#'   policy (returned unchanged).
#' @return An object of class `rep_policy`: a list with
#'   * `bytes`: the body (raw vector);
#'   * `source`: where it came from (the `robots` object's source, or
#'     `"<text>"` / `"<raw>"`);
#'   * `status`: the fetch outcome of a `robots` object (`"ok"`,
#'     `"unavailable"`, `"unreachable"`), `"ok"` otherwise;
#'   * `compiled`: an environment holding the compiled form.
#'
#'   Printing it shows the body's size and line count, its groups and rules,
#'   and the memory the compiled form holds.
#' @seealso [rep_verdicts()] to ask a compiled policy about URLs.
#' @export
#' @examples
#' policy <- rep_compile("User-agent: *\nDisallow: /private/\nAllow: /private/open\n")
#' policy
#' rep_verdicts(policy, c("/private/x", "/private/open/1", "/public"), "examplebot")
#'
#' # Kept in a file and read back, it compiles again on first use.
#' path <- tempfile(fileext = ".rds")
#' saveRDS(policy, path)
#' rep_allowed(readRDS(path), "/private/x", "examplebot")
#' unlink(path)
#'
#' shop <- robots_read(system.file("extdata", "shop.txt", package = "ruleward"))
#' rep_compile(shop)
rep_compile <- function(robots) {
  # Messages name what the caller wrote when it is a name or a short
  # expression; a literal value (a whole body, NULL, or the values do.call()
  # puts in place of the expressions) is called by the argument's name.
  expr <- substitute(robots)
  text <- if (is.name(expr) || is.call(expr)) deparse(expr) else character()
  arg <- if (length(text) == 1L && nchar(text) <= 60L) text else "robots"
  if (inherits(robots, "rep_policy")) return(check_policy_object(robots, arg))
  source <- NULL
  status <- "ok"
  if (inherits(robots, "robots")) {
    check_robots_object(robots, arg)
    bytes <- robots$bytes
    source <- robots$source
    status <- robots$status
  } else if (is.raw(robots)) {
    bytes <- robots
    source <- "<raw>"
  } else if (is.character(robots) && length(robots) == 1L && !is.object(robots)) {
    if (is.na(robots)) stop(sprintf("`%s` must not be NA.", arg), call. = FALSE)
    check_not_path_or_url(robots, arg)
    bytes <- charToRaw(robots)
    source <- "<text>"
  } else {
    stop(sprintf(paste0("`%s` must be one robots.txt body: a single string, a raw vector, a ",
                        "robots object from robots_read() or robots_fetch(), or a compiled ",
                        "policy, not %s."), arg, describe(robots)), call. = FALSE)
  }
  new_rep_policy(bytes, source, status, native_rep_policy_compile(bytes))
}

new_rep_policy <- function(bytes, source, status, pointer) {
  compiled <- new_policy_env()
  compiled$pointer <- pointer
  compiled$bytes <- bytes
  structure(list(bytes = bytes, source = source, status = status, compiled = compiled),
            class = "rep_policy")
}

# A body compiled for a caller that will also ask for its directive
# listing and its line account (the tester page's draft): all three come
# from one parse, and the listings are kept with the policy (see
# rep_policy_part()). `robots` is a body as rep_compile() takes it, whose
# bytes are `bytes`; a compiled policy is returned as it is.
rep_prepare <- function(robots, bytes) {
  if (inherits(robots, "rep_policy")) return(rep_compile(robots))
  got <- native_rep_prepare(bytes)
  fetched <- inherits(robots, "robots")
  policy <- new_rep_policy(bytes, if (fetched) robots$source else "<raw>",
                           if (fetched) robots$status else "ok", got$policy)
  policy$compiled$parts_of <- bytes
  policy$compiled$parts <- list(directives = got$directives, validation = got$validation)
  policy
}

# The environment that holds a policy's compiled form: its own, enclosed by
# the empty environment.
new_policy_env <- function() new.env(parent = emptyenv())

# The live compiled form of a policy, always that of its current bytes.
# After readRDS() or in another process the pointer still exists but points
# nowhere; after `policy$bytes` was changed it points at the form of other
# bytes. Either way the bytes are compiled again and the new pointer kept
# in the object's environment, so that every copy of the object shares it.
# The environment also keeps the bytes it was compiled from: the same
# vector as the policy's, so the check costs nothing while they agree.
rep_policy_pointer <- function(x) {
  check_policy_object(x, "robots")
  pointer <- x$compiled$pointer
  if (is.null(pointer) || !identical(x$compiled$bytes, x$bytes) ||
      !native_rep_policy_alive(pointer)) {
    pointer <- native_rep_policy_compile(x$bytes)
    x$compiled$pointer <- pointer
  }
  # Equal but apart (a copy read back from a file): share the vector, so
  # that the next check is a pointer comparison.
  x$compiled$bytes <- x$bytes
  pointer
}

# What else the REP reading reads from a policy's bytes (its directive
# listing, its line account, its lines), made the first time it is asked
# and kept beside the compiled form, for the same bytes only: a caller that
# asks a body several questions (the tester page: verdicts, an explanation,
# diagnostics) reads each of them once. `make` takes the bytes.
rep_policy_part <- function(x, name, make) {
  env <- x$compiled
  check_policy_object(x, "robots")
  if (!identical(env$parts_of, x$bytes)) {
    env$parts <- list()
    env$parts_of <- x$bytes
  }
  part <- env$parts[[name]]
  if (is.null(part)) {
    part <- make(x$bytes)
    env$parts[[name]] <- part
  }
  part
}

# The REP reading's directive listing of a body given as bytes or as a
# policy (then made once for the policy).
rep_body_directives <- function(robots) {
  if (inherits(robots, "rep_policy")) {
    return(rep_policy_part(robots, "directives", native_rep_directives_raw))
  }
  native_rep_directives_raw(robots)
}

# The REP reading's lines of a body given as bytes or as a policy (then cut
# once for the policy).
rep_body_lines <- function(robots) {
  if (inherits(robots, "rep_policy")) {
    return(rep_policy_part(robots, "lines", function(bytes) reading_lines(bytes, "rep")))
  }
  reading_lines(robots, "rep")
}

# Body size, lines, groups, rules and the bytes the compiled form holds.
rep_policy_stats <- function(x) {
  native_rep_policy_stats(rep_policy_pointer(x))
}

#' @rdname rep_compile
#' @param x A compiled policy.
#' @param ... Ignored.
#' @export
format.rep_policy <- function(x, ...) {
  s <- rep_policy_stats(x)
  count <- plural
  s$lines <- text_lines(s$lines, x$bytes)
  c(sprintf("<rep_policy> %s", x$source),
    sprintf("  body: %s, %s; %s, %s in groups", count(s$body_bytes, "byte"),
            count(s$lines, "line"), count(s$groups, "group"), count(s$rules, "rule")),
    if (!identical(x$status, "ok")) {
      sprintf("  status: %s (the outcome of the fetch)", x$status)
    },
    sprintf("  compiled: %s held", count(s$memory_bytes, "byte")))
}

#' @rdname rep_compile
#' @export
print.rep_policy <- function(x, ...) {
  cat(format(x), sep = "\n")
  invisible(x)
}

# Why one URL got its REP verdict, for one crawler: the working behind the
# explain functions. A list of three data frames:
# * `verdict`, one row: `url` (NA when given as raw bytes), `path` (what the
#   patterns were matched against: the URL's path in the RFC 9309 form), `agent`, `allowed`, `line` (NA when no
#   line decided), `rule` (the deciding line's value), `reason`, `scope`;
# * `groups`: the User-agent lines of the groups that count (`group`: number
#   of the group in the body, `line`, `value`, `scope`);
# * `rules`: every Allow/Disallow of those groups that matched, in body order
#   (`group`, `line`, `type`, `pattern`: what was compared, in the RFC 9309
#   form, for the index-page rule its "dir/$", `value`: the line's value as
#   the parser delivered it, `priority`: the compared pattern's length,
#   `scope`, `via_index_rule`, `decides`: this is the deciding line).
# `scope` is "specific" when the groups name the crawler, "global" when they
# are the "*" groups (no group names it), NA when no group counts.
# `reason`:
# * "no_group": no group names the crawler and there is no "*" group: allowed;
# * "no_matching_rule": groups count, but none of their rules matches: allowed;
# * "longest_match": the longest matching pattern decided (a match of the
#   other kind, if any, is shorter; among equal patterns the first line);
# * "allow_wins_tie": an Allow and a Disallow of the same length match: allowed;
# * "empty_allow": only empty patterns matched and the line is an empty
#   "Allow:": allowed;
# * "empty_disallow": only empty "Disallow:" lines matched: allowed, yet the
#   line is theirs (empty patterns never decide a verdict);
# * "robots_txt": the path is the robots.txt file, always allowed; no line
#   decides, the rules that matched are still listed.
rep_explain_data <- function(robots, url, agent) {
  policy <- rep_compile(robots)
  if (!is.raw(url) && !(is.character(url) && length(url) == 1L && !is.object(url))) {
    stop(sprintf(paste0("`url` must be one URL (a single string, or a raw vector for exact ",
                        "bytes), not %s."), describe(url)), call. = FALSE)
  }
  if (is.character(url) && is.na(url)) stop("`url` must not be NA.", call. = FALSE)
  agent <- check_string(agent)
  res <- native_rep_policy_explain(rep_policy_pointer(policy), url, agent)
  verdict <- list(url = if (is.raw(url)) NA_character_ else url, path = res$path, agent = agent,
                  allowed = res$allowed, line = if (res$line == 0L) NA_integer_ else res$line,
                  rule = res$rule, reason = res$reason, scope = res$scope)
  list(verdict = as_table(verdict), groups = as_table(res$agents), rules = as_table(res$matches))
}

# The lines beside the rules that concern one crawler, as a data frame in
# body order: `line`, `type` ("sitemap", "crawl-delay" for a "Crawl-delay"
# key in any case, "unknown" for any other key the REP reading does not
# use), `key` (as written; NA for sitemaps), `value`, `scope`, `group` (the
# group's number, NA outside groups). Sitemaps are listed wherever they stand
# (`scope` "file"); crawl delays and unknown keys when they stand in the
# groups the crawler's verdicts come from (`scope` "specific" or "global", as
# for rep_explain_data()) or before any group (`scope` "no_group"); those of
# other crawlers' groups are left out.
rep_info_data <- function(robots, agent) {
  policy <- rep_compile(robots)
  agent <- check_string(agent)
  as_table(native_rep_policy_info(rep_policy_pointer(policy), agent))
}
