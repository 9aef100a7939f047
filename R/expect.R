#' Check a robots.txt against what must stay true
#'
#' Site owners keep a list of URLs that must stay allowed (product pages,
#' images) or blocked (cart, search) for given crawlers. `robots_expect()`
#' asks the file each of them and says which hold; `expect_robots()` is the
#' same check as a testthat expectation, for the tests of a site's
#' repository; `robots_expect_main()` is the same check as a command for CI,
#' which stops a deploy when a draft breaks one:
#'
#' ```
#' Rscript -e 'ruleward::robots_expect_main()' robots.txt expectations.csv
#' ```
#'
#' exits with 0 when every expectation holds, 1 when one fails (printing one
#' line per failure) and 2 when the input is unusable (a file that cannot be
#' read, a column missing, a value that is not one of the words below). The
#' robots.txt may be a file, or a URL whose site's live file is fetched.
#'
#' @section Expectations:
#' A data frame, or the path of a CSV file with a header line, with the
#' columns:
#' * `url`: a URL or a path;
#' * `agent`: the crawler name (a product token such as `GPTBot`);
#' * `allowed`: `TRUE` or `FALSE` (in a CSV file also `allow`, `allowed`,
#'   `disallow`, `disallowed`, `yes`, `no`, `1`, `0`, in any case);
#' * `reading` (optional): `"rep"`, `"yandex"` or `"bing"`; an empty value
#'   (or `NA`), or no such column, means `"rep"`.
#'
#' Other columns are kept (a `note` saying why a URL must stay open, for
#' instance). A URL is read byte for byte, as every verdict function reads
#' it; a CSV file is read as UTF-8.
#'
#' A row fails when the file gives another answer, and also when it gives
#' none (the crawler is one the reading does not read robots.txt for, the
#' URL is missing).
#'
#' @param robots The robots.txt to check: anything [robots_verdicts()] takes
#'   (one file, or several that know their sites).
#' @param expectations A data frame, or the path of a CSV file: see the
#'   section Expectations.
#' @return `robots_expect()`: a data frame of class `robots_expectations`,
#'   one row per expectation in the order given: `url`, `agent`, `reading`,
#'   `expected`, `got` (the file's answer, `NA` when it gives none), `line`
#'   and `text` (the deciding line and its text), `status` (as in
#'   [verdict-tables]), `pass`, then the expectations' other columns. It
#'   prints a count and one line per failure.
#'
#'   `expect_robots()`: the same table, invisibly, after a testthat
#'   expectation that fails with one line per failure.
#'
#'   `robots_expect_main()`: the exit status (0, 1 or 2), invisibly, when
#'   `quit = FALSE`; otherwise it ends R with that status.
#' @seealso [robots_changes()] for everything a draft changes.
#' @export
#' @examples
#' shop <- robots_read(system.file("extdata", "shop.txt", package = "ruleward"))
#' must <- data.frame(
#'   url = c("/products/socks", "/cart/", "/search?q=socks", "/cart/checkout"),
#'   agent = c("otherbot", "otherbot", "otherbot", "examplebot"),
#'   allowed = c(TRUE, FALSE, FALSE, FALSE))
#' robots_expect(shop, must)
#'
#' # The same from a CSV file, as the CI command reads it.
#' csv <- tempfile(fileext = ".csv")
#' write.csv(must, csv, row.names = FALSE)
#' robots_expect(shop, csv)$pass
#' robots_expect_main(c(system.file("extdata", "shop.txt", package = "ruleward"), csv),
#'                    quit = FALSE)
#' unlink(csv)
robots_expect <- function(robots, expectations) {
  input <- robots_input(robots)
  given <- read_expectations(expectations)
  n <- nrow(given)
  got <- rep(NA, n)
  line <- rep(NA_integer_, n)
  text <- rep(NA_character_, n)
  status <- rep(NA_character_, n)
  # Each (reading, crawler) is asked once, about all of its URLs.
  groups <- split(seq_len(n), paste(given$reading, given$agent, sep = "\r"), drop = TRUE)
  for (rows in groups) {
    reading <- given$reading[[rows[[1L]]]]
    agent <- check_agents(given$agent[[rows[[1L]]]], "expectations$agent")
    pairs <- verdict_pairs(input, given$url[rows], "auto")
    r <- reading_answer(reading, pairs, agent)
    got[rows] <- r$allowed
    line[rows] <- r$line
    status[rows] <- r$status
    text[rows] <- deciding_text(pairs, r$line, reading)
  }
  out <- list(url = given$url, agent = given$agent, reading = given$reading,
              expected = given$allowed, got = got, line = line, text = text, status = status,
              pass = !is.na(got) & got == given$allowed)
  extra <- setdiff(names(given), c(names(out), "allowed"))
  out <- as_table(c(out, as.list(given)[extra]))
  class(out) <- c("robots_expectations", "data.frame")
  out
}

# The expectations as a data frame of url, agent, allowed (logical) and
# reading, other columns kept; every problem an error naming the column.
read_expectations <- function(x) {
  arg <- "expectations"
  if (is.character(x) && length(x) == 1L && !is.na(x) && !is.data.frame(x)) {
    if (!file.exists(x)) {
      stop(sprintf("`%s` must be a data frame or the path of a CSV file; %s does not exist.",
                   arg, show_string(x)), call. = FALSE)
    }
    x <- tryCatch(
      utils::read.csv(x, colClasses = "character", na.strings = character(), encoding = "UTF-8",
                      check.names = FALSE, strip.white = TRUE),
      error = function(e) {
        stop(sprintf("`%s`: the CSV file %s cannot be read: %s", arg, show_string(x),
                     conditionMessage(e)), call. = FALSE)
      })
  }
  if (!is.data.frame(x)) {
    stop(sprintf("`%s` must be a data frame or the path of a CSV file, not %s.", arg,
                 describe(x)), call. = FALSE)
  }
  missing <- setdiff(c("url", "agent", "allowed"), names(x))
  if (length(missing)) {
    stop(sprintf("`%s` must have the columns \"url\", \"agent\" and \"allowed\"; %s %s missing.",
                 arg, paste(sprintf("\"%s\"", missing), collapse = " and "),
                 if (length(missing) == 1L) "is" else "are"), call. = FALSE)
  }
  x <- as.list(x)
  for (name in c("url", "agent")) {
    if (is.factor(x[[name]])) x[[name]] <- as.character(x[[name]])
    check_character(x[[name]], sprintf("%s$%s", arg, name))
  }
  check_urls(x$url, sprintf("%s$url", arg))
  if (anyNA(x$agent) || any(x$agent == "")) {
    stop(sprintf("`%s$agent` must name a crawler in every row; row %d does not.", arg,
                 which(is.na(x$agent) | x$agent == "")[[1L]]), call. = FALSE)
  }
  x$allowed <- expectation_flags(x$allowed, sprintf("%s$allowed", arg))
  reading <- x$reading
  if (is.null(reading)) reading <- rep("rep", length(x$url))
  if (is.factor(reading)) reading <- as.character(reading)
  if (is.logical(reading) && all(is.na(reading))) reading <- as.character(reading)
  check_character(reading, sprintf("%s$reading", arg))
  # R writes a missing value to CSV as NA.
  reading[is.na(reading) | reading %in% c("", "NA")] <- "rep"
  bad <- which(!(reading %in% reading_names))
  if (length(bad)) {
    stop(sprintf("`%s$reading` must be one of %s (or empty for \"rep\"); row %d is %s.", arg,
                 quoted_list(reading_names), bad[[1L]], show_string(reading[[bad[[1L]]]])),
         call. = FALSE)
  }
  x$reading <- reading
  as_table(x)
}

# TRUE and FALSE as a CSV file or a data frame may write them.
expectation_flags <- function(x, arg) {
  if (is.logical(x) && !anyNA(x)) return(x)
  if (is.factor(x)) x <- as.character(x)
  words <- c(true = TRUE, allow = TRUE, allowed = TRUE, yes = TRUE, `1` = TRUE,
             false = FALSE, disallow = FALSE, disallowed = FALSE, no = FALSE, `0` = FALSE)
  key <- ascii_lower(trimws(as.character(x)))
  out <- unname(words[key])
  bad <- which(is.na(out))
  if (length(bad)) {
    stop(sprintf("`%s` must be TRUE or FALSE (or allow/disallow, yes/no, 1/0) in every row; row %d is %s.",
                 arg, bad[[1L]], if (is.na(x[[bad[[1L]]]])) "NA" else show_string(key[[bad[[1L]]]])),
         call. = FALSE)
  }
  out
}

# One line per failed expectation, as print(), expect_robots() and the CI
# command show it.
expectation_failures <- function(x) {
  bad <- which(!x$pass)
  word <- function(v) ifelse(is.na(v), "no answer", ifelse(v, "allowed", "disallowed"))
  why <- ifelse(!is.na(x$line[bad]), sprintf("line %d: %s", x$line[bad], x$text[bad]),
                ifelse(x$status[bad] %in% "evaluated", "no rule matches", x$status[bad]))
  sprintf("FAIL %s for %s (%s): expected %s, got %s (%s)", x$url[bad], x$agent[bad],
          x$reading[bad], word(x$expected[bad]), word(x$got[bad]), why)
}

expectation_count <- function(x) {
  failed <- sum(!x$pass)
  sprintf("%s: %s hold, %s", plural(nrow(x), "expectation"),
          format(nrow(x) - failed, big.mark = ","),
          if (failed == 1L) "1 fails" else sprintf("%s fail", format(failed, big.mark = ",")))
}

#' @export
format.robots_expectations <- function(x, ...) {
  c(paste0("<robots_expectations> ", expectation_count(x)), expectation_failures(x))
}

#' @export
print.robots_expectations <- function(x, ...) {
  if (!all(c("url", "agent", "reading", "expected", "got", "line", "text", "status", "pass") %in%
           names(x))) {
    print(structure(x, class = "data.frame"), ...)
    return(invisible(x))
  }
  cat(format(x), sep = "\n")
  invisible(x)
}

#' @rdname robots_expect
#' @export
expect_robots <- function(robots, expectations) {
  if (!requireNamespace("testthat", quietly = TRUE)) {
    stop("expect_robots() is a testthat expectation: install the testthat package to use it.",
         call. = FALSE)
  }
  result <- robots_expect(robots, expectations)
  failures <- expectation_failures(result)
  testthat::expect(length(failures) == 0L,
                   paste(c(expectation_count(result), failures), collapse = "\n"))
  invisible(result)
}

#' @rdname robots_expect
#' @param args The command's arguments: the robots.txt (a file, or a site's
#'   URL whose robots.txt is fetched) and the expectations' CSV file.
#' @param quit Whether to end R with the exit status (the default outside an
#'   interactive session), or return it.
#' @export
robots_expect_main <- function(args = commandArgs(trailingOnly = TRUE), quit = !interactive()) {
  status <- tryCatch({
    if (length(args) != 2L) {
      stop("usage: Rscript -e 'ruleward::robots_expect_main()' ROBOTS.TXT EXPECTATIONS.CSV ",
           "(ROBOTS.TXT may be a file or a site's URL)", call. = FALSE)
    }
    robots <- if (grepl("^[Hh][Tt][Tt][Pp][Ss]?://", args[[1L]])) {
      robots_fetch(args[[1L]], cache = "none")[[1L]]
    } else {
      if (!file.exists(args[[1L]])) stop(sprintf("%s does not exist", args[[1L]]), call. = FALSE)
      robots_read(args[[1L]])
    }
    result <- robots_expect(robots, args[[2L]])
    failures <- expectation_failures(result)
    if (length(failures)) writeLines(failures)
    writeLines(expectation_count(result))
    if (length(failures)) 1L else 0L
  }, error = function(e) {
    message("robots_expect: ", conditionMessage(e))
    2L
  })
  if (quit) quit(save = "no", status = status)
  invisible(status)
}
