#' Compile a robots.txt body for the REP reading
#'
#' Parses a body once and keeps what the REP reading needs to answer from it:
#' the groups, which crawler names they concern, and an index of their Allow
#' and Disallow patterns. Give the result to [rep_verdicts()],
#' [rep_allowed()] and the other REP functions wherever a body is expected,
#' as often as you like: each call then costs only the URLs it asks about.
#'
#' The object keeps the body's bytes beside the compiled form, which lives
#' outside R's memory. A compiled object that was saved with [saveRDS()] and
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
  if (inherits(robots, "rep_policy")) return(robots)
  arg <- arg_name(substitute(robots))
  source <- NULL
  status <- "ok"
  if (inherits(robots, "robots")) {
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
  compiled <- new.env(parent = emptyenv())
  compiled$pointer <- .Call(`_ruleward_ruleward_rep_policy_compile_`, bytes)
  structure(list(bytes = bytes, source = source, status = status, compiled = compiled),
            class = "rep_policy")
}

# The live compiled form of a policy. After readRDS() or in another process
# the pointer still exists but points nowhere: compile the bytes again and
# keep the new pointer in the object's environment, so that every copy of
# the object shares it.
rep_policy_pointer <- function(x) {
  pointer <- x$compiled$pointer
  if (is.null(pointer) || !.Call(`_ruleward_ruleward_rep_policy_alive_`, pointer)) {
    pointer <- .Call(`_ruleward_ruleward_rep_policy_compile_`, x$bytes)
    x$compiled$pointer <- pointer
  }
  pointer
}

# Body size, lines, groups, rules and the bytes the compiled form holds.
rep_policy_stats <- function(x) {
  .Call(`_ruleward_ruleward_rep_policy_stats_`, rep_policy_pointer(x))
}

#' @rdname rep_compile
#' @param x A compiled policy.
#' @param ... Ignored.
#' @export
format.rep_policy <- function(x, ...) {
  s <- rep_policy_stats(x)
  count <- function(n, what) {
    sprintf("%s %s%s", format(n, big.mark = ","), what, if (n == 1) "" else "s")
  }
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
