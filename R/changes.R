#' What publishing a new robots.txt changes
#'
#' Asks two versions of a site's robots.txt (the live file and a draft, two
#' fetches, two versions kept by [robots_history()]) the same questions and
#' keeps the answers that differ: one row per (URL, crawler, reading) whose
#' verdict is not the same, with both verdicts, both deciding lines and
#' their text. A file that was fetched keeps its outcome, so a live file that
#' was unreachable (every URL disallowed) against a draft shows every URL the
#' draft allows.
#'
#' Each change has a cause: the line of the new file that decides it, else
#' the line of the old file that decided it (a rule the new file drops), else
#' the outcome of the file that has no deciding line. `print()` and
#' `summary()` group the changes by cause and crawler, largest group first,
#' so a draft that opens 112 URLs to one crawler through one line shows as
#' one group of 112.
#'
#' A reading that does not read robots.txt for a crawler (see
#' [robots_verdicts()]) changes nothing for it.
#'
#' @param old,new The two files: anything [robots_verdicts()] takes as
#'   `robots` (a body as text or raw, a `robots` object from [robots_read()]
#'   or [robots_fetch()], several files for several sites), or one row of
#'   [robots_history()]. Both must pair with `urls` the same way: one file
#'   each, or files for the same sites.
#' @param urls The URLs (or paths) to ask about: a character vector, or a
#'   list of raw vectors for exact bytes.
#' @param agent Crawler names (product tokens such as `"GPTBot"`), asked of
#'   every reading.
#' @param readings The readings to ask: any of `"rep"`, `"yandex"`, `"bing"`.
#' @param pairing How files and URLs are paired, as in every verdict
#'   function: see [verdict-tables].
#' @return A data frame of class `robots_changes`, one row per changed
#'   verdict, ordered by URL, then crawler, then reading: `robots` (only when
#'   several files are given), `url`, `target`, `agent`, `reading`;
#'   `old_allowed`, `new_allowed`; `old_line`, `new_line` (the deciding
#'   lines, `NA` where none decided); `old_rule`, `new_rule` (their patterns
#'   as the reading read them); `old_text`, `new_text` (the lines as written);
#'   `old_status`, `new_status` (as in [verdict-tables]); then the cause:
#'   `cause` (`"new"` or `"old"`: the file it is in), `cause_line` and
#'   `cause_text` (the line's text, or the file's status where no line
#'   decided). The attribute `"asked"` holds how many verdicts were compared.
#'
#'   `summary()`: a data frame of class `robots_changes_summary` with one row
#'   per (cause, crawler): `cause`, `line`, `text`, `agent`, `readings` (the
#'   readings it changes, comma-separated), `changes`, `now_allowed`,
#'   `now_disallowed`, `urls` (up to three of its URLs, for a look), largest
#'   group first.
#' @seealso [robots_verdicts()] for every verdict of one file;
#'   [robots_expect()] for the answers that must stay as they are.
#' @export
#' @examples
#' live <- "User-agent: *\nDisallow: /cart\nDisallow: /checkout/\n"
#' draft <- paste0(live, "\nUser-agent: GPTBot\nDisallow: /private/\n")
#' urls <- c("/", "/cart", "/checkout/pay", "/private/a")
#' ch <- robots_changes(live, draft, urls, c("*", "GPTBot"), readings = "rep")
#' ch
#' summary(ch)
#' as.data.frame(ch)[c("url", "agent", "old_allowed", "new_allowed", "cause_text")]
robots_changes <- function(old, new, urls, agent = "*", readings = c("rep", "yandex", "bing"),
                           pairing = "auto") {
  old <- robots_input(history_as_robots(old, "old"), "old")
  new <- robots_input(history_as_robots(new, "new"), "new")
  urls <- check_urls(urls)
  agent <- check_agents(agent)
  readings <- check_readings(readings)
  pairing <- check_choice(pairing, pairings)
  po <- verdict_pairs(old, urls, pairing)
  pn <- verdict_pairs(new, urls, pairing)
  if (po$n != pn$n || !identical(po$url, pn$url)) {
    stop(paste0("`old` and `new` must pair with `urls` the same way: give each one file, ",
                "or files for the same sites."), call. = FALSE)
  }
  k <- length(agent)
  parts <- list()
  for (reading in readings) {
    a <- reading_answer(reading, po, agent)
    b <- reading_answer(reading, pn, agent)
    row <- which(verdicts_differ(a$allowed, a$status, b$allowed, b$status))
    if (!length(row)) next
    pair <- (row - 1L) %/% k + 1L
    parts[[reading]] <- list(
      row = row, pair = pair, agent = agent[(row - 1L) %% k + 1L],
      reading = rep(reading, length(row)),
      old_allowed = a$allowed[row], new_allowed = b$allowed[row],
      old_line = a$line[row], new_line = b$line[row],
      old_rule = a$rule[row], new_rule = b$rule[row],
      old_text = deciding_text(po, a$line[row], reading, pair),
      new_text = deciding_text(pn, b$line[row], reading, pair),
      old_status = a$status[row], new_status = b$status[row])
  }
  column <- function(name, empty) {
    if (!length(parts)) return(empty)
    unlist(lapply(parts, `[[`, name), use.names = FALSE)
  }
  # URL, then crawler (their row), then reading in the order asked.
  order <- order(column("row", integer()), match(column("reading", character()), readings))
  pick <- function(name, empty) column(name, empty)[order]
  pair <- pick("pair", integer())
  out <- list()
  if (!is.null(pn$labels)) {
    out$robots <- pn$labels[pn$body[pair]]
  } else if (!is.null(po$labels)) {
    out$robots <- po$labels[po$body[pair]]
  }
  out$url <- urls[pn$url[pair]]
  out$target <- unlist_targets(pair_targets(pn)[pn$url[pair]])
  out$agent <- pick("agent", character())
  out$reading <- pick("reading", character())
  for (name in c("allowed", "line", "rule", "text", "status")) {
    empty <- switch(name, allowed = logical(), line = integer(), character())
    out[[paste0("old_", name)]] <- pick(paste0("old_", name), empty)
    out[[paste0("new_", name)]] <- pick(paste0("new_", name), empty)
  }
  out <- c(out, change_causes(out))
  out <- as_table(out)
  attr(out, "asked") <- po$n * k * length(readings)
  class(out) <- c("robots_changes", "data.frame")
  out
}

# Whether a verdict changed between two answers to the same question: its
# `allowed` differs (an answer against none counts), unless a reading does
# not read robots.txt for the crawler on either side. The tester page's
# draft-vs-live tab asks this too.
verdicts_differ <- function(old_allowed, old_status, new_allowed, new_status) {
  unread <- old_status %in% "unsupported_crawler" | new_status %in% "unsupported_crawler"
  same <- (is.na(old_allowed) & is.na(new_allowed)) |
    (!is.na(old_allowed) & !is.na(new_allowed) & old_allowed == new_allowed)
  !unread & !same
}

# The cause of each change: the new file's deciding line, else the old
# file's, else the status of the file that gave its answer without a line
# (a fetch outcome: the new file's first, as it is the one being
# published).
change_causes <- function(x) {
  n <- length(x$url)
  new_line <- !is.na(x$new_line)
  old_line <- !new_line & !is.na(x$old_line)
  by_new <- new_line | (!old_line & !(x$new_status %in% "evaluated")) |
    (!old_line & x$old_status %in% "evaluated")
  cause <- ifelse(by_new, "new", "old")
  line <- ifelse(by_new, x$new_line, x$old_line)
  text <- ifelse(by_new, x$new_text, x$old_text)
  status <- ifelse(by_new, x$new_status, x$old_status)
  no_line <- is.na(line)
  text[no_line] <- ifelse(status[no_line] %in% "evaluated", "no rule matches",
                          paste("file", status[no_line]))
  list(cause = rep_len(cause, n), cause_line = as.integer(rep_len(line, n)),
       cause_text = rep_len(as.character(text), n))
}

#' @rdname robots_changes
#' @param object A `robots_changes` table.
#' @export
summary.robots_changes <- function(object, ...) {
  x <- object
  key <- paste(x$cause, x$cause_line, x$cause_text, x$agent, sep = "\r")
  first <- !duplicated(key)
  group <- match(key, key[first])
  count <- function(keep) tabulate(group[keep], nbins = sum(first))
  readings <- vapply(split(x$reading, group), function(r) {
    paste(reading_names[reading_names %in% r], collapse = ", ")
  }, "")
  urls <- vapply(split(as.character(x$url), group), function(u) {
    u <- unique(u)
    paste(c(utils::head(u, 3L), if (length(u) > 3L) "..."), collapse = " ")
  }, "")
  out <- as_table(list(cause = x$cause[first], line = x$cause_line[first],
                       text = x$cause_text[first], agent = x$agent[first],
                       readings = unname(readings), changes = count(TRUE),
                       now_allowed = count(x$new_allowed %in% TRUE),
                       now_disallowed = count(x$new_allowed %in% FALSE),
                       urls = unname(urls)))
  # Largest first; among equals, the new file's lines in file order.
  ord <- order(-out$changes, out$cause != "new", out$line, out$agent)
  out <- out[ord, , drop = FALSE]
  rownames(out) <- NULL
  attr(out, "asked") <- attr(x, "asked")
  # The rows of `object` in each group, for a view that unfolds a group.
  attr(out, "rows") <- unname(split(seq_len(nrow(x)), group))[ord]
  class(out) <- c("robots_changes_summary", "data.frame")
  out
}

#' @rdname robots_changes
#' @param n How many groups `print()` shows.
#' @param ... Unused.
#' @export
format.robots_changes_summary <- function(x, n = 10L, ...) {
  total <- sum(x$changes)
  asked <- attr(x, "asked")
  head <- sprintf("%s %s: %s now allowed, %s now disallowed; %s by cause and crawler",
                  format(total, big.mark = ","),
                  if (!is.null(asked)) sprintf("of %s verdicts change", format(asked, big.mark = ","))
                  else if (total == 1) "verdict changes" else "verdicts change",
                  format(sum(x$now_allowed), big.mark = ","),
                  format(sum(x$now_disallowed), big.mark = ","), plural(nrow(x), "group"))
  if (!nrow(x)) return(head)
  shown <- utils::head(x, n)
  where <- ifelse(is.na(shown$line), sprintf("%s file", shown$cause),
                  sprintf("%s line %d", shown$cause, shown$line))
  table <- data.frame(changes = format(shown$changes, big.mark = ","),
                      cause = where, text = shorten(shown$text, 40L), agent = shown$agent,
                      readings = shown$readings,
                      effect = ifelse(shown$now_allowed == shown$changes, "opens",
                                      ifelse(shown$now_disallowed == shown$changes, "closes",
                                             "both")),
                      stringsAsFactors = FALSE)
  lines <- utils::capture.output(print(table, right = FALSE, row.names = FALSE))
  more <- nrow(x) - nrow(shown)
  c(head, lines, if (more > 0L) sprintf("... and %s more group%s: summary() lists them all",
                                        format(more, big.mark = ","), if (more == 1L) "" else "s"))
}

#' @rdname robots_changes
#' @export
print.robots_changes_summary <- function(x, ...) {
  if (!all(c("changes", "line", "cause") %in% names(x))) {
    print(structure(x, class = "data.frame"), ...)
    return(invisible(x))
  }
  cat(format(x, n = nrow(x)), sep = "\n")
  invisible(x)
}

#' @rdname robots_changes
#' @export
format.robots_changes <- function(x, n = 10L, ...) {
  lines <- format(summary(x), n = n)
  lines[[1L]] <- paste0("<robots_changes> ", lines[[1L]])
  lines
}

#' @rdname robots_changes
#' @param x A `robots_changes` table or its summary.
#' @export
print.robots_changes <- function(x, n = 10L, ...) {
  # A part of the table without its cause columns is a plain table.
  if (!all(c("cause", "cause_line", "cause_text", "agent", "reading", "new_allowed") %in% names(x))) {
    print(structure(x, class = "data.frame"), ...)
    return(invisible(x))
  }
  cat(format(x, n = n), sep = "\n")
  invisible(x)
}

# Text cut to `width` characters for a printed table.
shorten <- function(x, width) {
  x[is.na(x)] <- ""
  long <- nchar(x, type = "chars", allowNA = TRUE) > width
  long[is.na(long)] <- FALSE
  x[long] <- paste0(substr(x[long], 1L, width - 3L), "...")
  x
}
