#' The three readings side by side
#'
#' Reads the same robots.txt bodies the REP way, the Yandex way and the Bing
#' way, and puts the three answers for every URL next to each other, each
#' with the line that decided it and that line's text, so the places where
#' crawlers disagree stand out.
#'
#' Every reading counts lines its own way: the REP reading ends a line at a
#' line feed, a carriage return, or both together; the Yandex and Bing
#' readings end lines at line feeds only. The `*_text` columns show the
#' deciding line as that reading cut it (invalid UTF-8 bytes shown as
#' `<xx>`, NUL bytes dropped).
#'
#' @inheritParams rep_verdicts
#' @param urls URLs (or request targets beginning with `/`): a character
#'   vector. The REP reading reads the URL itself; the Yandex and Bing
#'   readings read its request target (see [request_target()]).
#' @param agent The crawler each reading is asked for: one name for all
#'   three, or a named character vector such as
#'   `c(rep = "GPTBot", bing = "bingbot")` (readings left out keep their
#'   defaults). The readings disagree only where they are asked about the
#'   same crawler, so the defaults ask the REP and Bing readings about
#'   `"bingbot"`, and the Yandex reading about `"Yandex"`: the Yandex and
#'   Bing readings read robots.txt only for their own crawlers, so no name
#'   is answered by all three (ask `agent = "Yandex"` to compare the REP
#'   and Yandex readings).
#' @param pairing How files and URLs are paired, as in every verdict
#'   function: see [verdict-tables].
#' @return A data frame of class `robots_comparison` with one row per (file,
#'   URL) pair: `robots` (only when several files are given), `url`,
#'   `target`, then for each reading (prefix `rep_`, `yandex_`, `bing_`):
#'   `agent`, `allowed`, `line`, `rule`, `text` (the deciding line) and
#'   `status`; last `agree`, which compares the readings asked about the
#'   same crawler (two or three of them; none when each was asked about
#'   another): `TRUE` when every one of them that gave a verdict gave the
#'   same one, `FALSE` when they differ, `NA` when fewer than two gave a
#'   verdict. It prints a line counting the disagreements before the table,
#'   saying which readings were compared when the crawlers differ.
#'   [robots_verdicts()] gives the same answers as a long table.
#' @seealso [robots_explain()] for why one URL got its verdicts;
#'   [robots_verdicts()] for the long form; [rep_verdicts()],
#'   [yandex_verdicts()], [bing_verdicts()] for one reading with several
#'   crawlers.
#' @export
#' @examples
#' path <- system.file("extdata", "three-readings.txt", package = "ruleward")
#' cmp <- robots_compare(robots_read(path),
#'                       c("/", "/private/a", "/Private/a", "/shop/cart?id=1", "/shop/"))
#' cmp
#' cmp[c("url", "rep_allowed", "yandex_allowed", "bing_allowed", "agree")]
robots_compare <- function(robots, urls, agent = NULL, pairing = "auto") {
  input <- robots_input(robots)
  check_not_frame(urls, "urls")
  urls <- warn_url_guesses(check_character(urls, "urls"), "urls")
  agent <- check_reading_agents(agent, defaults = compare_agents)
  pairing <- check_choice(pairing, pairings)
  pairs <- verdict_pairs(input, urls, pairing)
  columns <- list(url = urls[pairs$url], target = unlist_targets(pair_targets(pairs)[pairs$url]))
  if (!is.null(pairs$labels)) columns <- c(list(robots = pairs$labels[pairs$body]), columns)
  allowed <- list()
  for (reading in reading_names) {
    r <- reading_answer(reading, pairs, agent[[reading]])
    text <- deciding_text(pairs, r$line, reading)
    part <- list(rep(agent[[reading]], pairs$n), r$allowed, r$line, r$rule, text,
                 r$status)
    names(part) <- paste0(reading, "_", c("agent", "allowed", "line", "rule", "text", "status"))
    columns <- c(columns, part)
    allowed[[reading]] <- r$allowed
  }
  compared <- compared_readings(agent)
  columns$agree <- if (length(compared)) readings_agree(do.call(cbind, allowed[compared])) else
    rep(NA, pairs$n)
  out <- as_table(columns)
  class(out) <- c("robots_comparison", "data.frame")
  out
}

# The crawlers the comparison asks about when none are named: the REP and
# Bing readings about the same one, so that their disagreements are the
# readings' own, never those of two crawlers' groups.
compare_agents <- c(rep = "bingbot", yandex = "Yandex", bing = "bingbot")

# The readings whose verdicts a comparison compares: those asked about the
# crawler most readings were asked about, when at least two were.
compared_readings <- function(agent) {
  counts <- table(agent)
  shared <- names(counts)[counts == max(counts) & counts >= 2L]
  names(agent)[agent %in% shared[1L]]
}

# Whether the readings agree, per row of `allowed` (one column per reading):
# those that answered agree when all of them allow or none does; NA where
# fewer than two answered.
readings_agree <- function(allowed) {
  given <- rowSums(!is.na(allowed))
  allowing <- rowSums(allowed, na.rm = TRUE)
  ifelse(given < 2L, NA, allowing == 0 | allowing == given)
}

#' @export
format.robots_comparison <- function(x, ...) {
  if (!("agree" %in% names(x))) return(format(structure(x, class = "data.frame"), ...))
  n <- nrow(x)
  head <- sprintf("<robots_comparison> %s", plural(n, "row"))
  agent_columns <- paste0(reading_names, "_agent")
  agents <- NULL
  if (all(agent_columns %in% names(x)) && n) {
    agents <- vapply(x[agent_columns], function(a) a[[1L]], "")
    names(agents) <- reading_names
  }
  compared <- if (is.null(agents)) reading_names else compared_readings(agents)
  # "the REP and Bing readings"
  titles <- function(r) {
    short <- sub(" reading$", "", vapply(readings[r], `[[`, "", "title"))
    sprintf("the %s reading%s", word_list(short), if (length(r) > 1L) "s" else "")
  }
  if (!length(compared)) {
    return(sprintf(paste0("%s: the readings were asked about different crawlers (%s), so no ",
                          "disagreement is counted"), head,
                   paste(sprintf("%s: %s", vapply(readings[names(agents)], `[[`, "", "title"),
                                 agents), collapse = ", ")))
  }
  differ <- sum(x$agree %in% FALSE)
  open <- sum(is.na(x$agree))
  counted <- sprintf("%s: %s disagree%s", head, format(differ, big.mark = ","),
                     if (open) sprintf(", %s with fewer than two verdicts",
                                       format(open, big.mark = ",")) else "")
  left <- setdiff(names(agents), compared)
  if (!length(left)) return(counted)
  sprintf("%s (%s, asked about %s; %s, asked about %s, not counted)", counted,
          titles(compared), agents[[compared[1L]]], titles(left),
          paste(agents[left], collapse = " and "))
}

#' @export
print.robots_comparison <- function(x, ...) {
  # A part of a comparison without its agree column is a plain table.
  if ("agree" %in% names(x)) cat(format(x), "\n", sep = "")
  print(structure(x, class = "data.frame"), ...)
  invisible(x)
}

# A body of `input` in a form the readings take again, keeping its fetch
# outcome.
robots_item_of <- function(input, i) {
  if (is.na(input$outcome[i])) return(input$bytes[[i]])
  structure(list(bytes = input$bytes[[i]], source = NA_character_, status = input$outcome[i]),
            class = "robots")
}

# The text of line `line[k]` of the body of pair `pair[k]`, cut the way the
# reading cuts lines. NA where the line is NA.
deciding_text <- function(pairs, line, reading, pair = seq_along(line)) {
  out <- rep(NA_character_, length(line))
  want <- which(!is.na(line))
  # Equal bodies (one file per URL, picked by site) are cut once.
  distinct <- pair_distinct(pairs)
  by_body <- split(want, distinct$index[pairs$body[pair[want]]])
  for (d in names(by_body)) {
    rows <- by_body[[d]]
    lines <- reading_lines(pairs$input$bytes[[distinct$first[as.integer(d)]]], reading)
    out[rows] <- lines[line[rows]]
  }
  out
}

# The lines of a body as a reading cuts and numbers them (the REP reading at
# LF, CR or CR LF after a byte-order mark; the Yandex and Bing readings at
# LF, a CR before it dropped), cut by the reading's own engine, as display
# text: NUL bytes dropped, bytes that are not UTF-8 shown as <xx>.
reading_lines <- function(bytes, reading) {
  lines <- native_body_lines(bytes, reading)
  bad <- !validUTF8(lines)
  if (any(bad)) lines[bad] <- iconv(lines[bad], "UTF-8", "UTF-8", sub = "byte")
  lines
}

# Bytes as text for people: NUL bytes dropped, bytes that are not UTF-8
# shown as <xx>.
display_text <- function(bytes) {
  s <- rawToChar(bytes[bytes != as.raw(0L)])
  Encoding(s) <- "UTF-8"
  if (validUTF8(s)) s else iconv(s, "UTF-8", "UTF-8", sub = "byte")
}
