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
#' @param rep,yandex,bing The crawler each reading is asked for, one name
#'   each. The REP default `"*"` is a name that no group can mention, so the
#'   `*` groups apply; Yandex reads `"Yandex"` or `"YandexAdditionalBot"`,
#'   Bing `"bingbot"` or `"adidxbot"`.
#' @return A data frame with one row per (body, URL), every body asked about
#'   every URL: `robots` (only when several bodies are given), `url`,
#'   `target`, then for each reading
#'   (prefix `rep_`, `yandex_`, `bing_`): `agent`, `allowed`, `line`, `rule`,
#'   `text` (the deciding line) and `status`; last `agree`: `TRUE` when every
#'   reading that gave a verdict gave the same one, `FALSE` when they differ,
#'   `NA` when fewer than two gave a verdict.
#' @seealso [robots_explain()] for why one URL got its verdicts;
#'   [rep_verdicts()], [yandex_verdicts()], [bing_verdicts()] for one
#'   reading with several crawlers.
#' @export
#' @examples
#' path <- system.file("extdata", "three-readings.txt", package = "ruleward")
#' cmp <- robots_compare(robots_read(path),
#'                       c("/", "/private/a", "/Private/a", "/shop/cart?id=1", "/shop/"))
#' cmp[c("url", "rep_allowed", "yandex_allowed", "bing_allowed", "agree")]
robots_compare <- function(robots, urls, rep = "*", yandex = "Yandex", bing = "bingbot") {
  input <- robots_input(robots)
  urls <- check_character(urls, "urls")
  for (arg in c("rep", "yandex", "bing")) check_string(get(arg), arg)
  # One input for the three readings: bodies as bytes, compiled policies and
  # fetch outcomes kept.
  items <- lapply(seq_along(input$bytes), function(i) {
    input$compiled[[i]] %||% robots_item_of(input, i)
  })
  names(items) <- input$labels
  # Every body is asked about every URL.
  n_bodies <- length(items)
  body <- rep(seq_len(n_bodies), each = length(urls))
  url <- rep(seq_along(urls), times = n_bodies)
  robots_rows <- if (n_bodies == 1L) items[[1L]] else items[body]
  readings <- list(
    rep = rep_verdicts(robots_rows, urls[url], rep),
    yandex = yandex_verdicts(robots_rows, urls[url], yandex),
    bing = bing_verdicts(robots_rows, urls[url], bing)
  )
  columns <- list(url = urls[url], target = readings$yandex$target)
  if (!is.null(input$labels)) columns <- c(list(robots = input$labels[body]), columns)
  breaks <- c(rep = "rep", yandex = "lf", bing = "lf")
  for (reading in names(readings)) {
    r <- readings[[reading]]
    text <- deciding_text(input$bytes, body, r$line, breaks[[reading]])
    part <- list(r$agent, r$allowed, r$line, r$rule, text, r$status)
    names(part) <- paste0(reading, "_", c("agent", "allowed", "line", "rule", "text", "status"))
    columns <- c(columns, part)
  }
  verdicts <- cbind(readings$rep$allowed, readings$yandex$allowed, readings$bing$allowed)
  given <- rowSums(!is.na(verdicts))
  # The readings that answered agree when all of them allow or none does.
  allowing <- rowSums(verdicts, na.rm = TRUE)
  same <- allowing == 0 | allowing == given
  columns$agree <- ifelse(given < 2L, NA, same)
  as_table(columns)
}

# A body of `input` in a form the readings take again, keeping its fetch
# outcome.
robots_item_of <- function(input, i) {
  if (is.na(input$outcome[i])) return(input$bytes[[i]])
  structure(list(bytes = input$bytes[[i]], source = NA_character_, status = input$outcome[i]),
            class = "robots")
}

# The text of line `line[k]` of body `body[k]`, cut the way a reading cuts
# lines: "rep" at LF, CR or CR LF after a byte-order mark; "lf" at LF, a CR
# before it dropped. NA where the line is NA.
deciding_text <- function(bytes, body, line, breaks) {
  out <- rep(NA_character_, length(line))
  want <- which(!is.na(line))
  for (b in unique(body[want])) {
    rows <- want[body[want] == b]
    lines <- body_lines(bytes[[b]], breaks)
    out[rows] <- lines[line[rows]]
  }
  out
}

# The lines of a body as display text.
body_lines <- function(bytes, breaks) {
  cr <- as.raw(0x0d)
  lf <- as.raw(0x0a)
  if (breaks == "rep") {
    bom <- as.raw(c(0xef, 0xbb, 0xbf))
    k <- 0L
    while (k < 3L && length(bytes) > k && bytes[k + 1L] == bom[k + 1L]) k <- k + 1L
    if (k > 0L) bytes <- bytes[-seq_len(k)]
    # A CR LF pair is one break; a lone CR is a break of its own.
    pair <- which(bytes[-length(bytes)] == cr & bytes[-1L] == lf)
    if (length(pair)) bytes <- bytes[-pair]
    bytes[bytes == cr] <- lf
  }
  ends <- c(which(bytes == lf), length(bytes) + 1L)
  starts <- c(1L, ends[-length(ends)] + 1L)
  vapply(seq_along(starts), function(i) {
    line <- if (ends[i] > starts[i]) bytes[starts[i]:(ends[i] - 1L)] else raw(0)
    if (breaks == "lf" && length(line) && line[length(line)] == cr) line <- line[-length(line)]
    display_text(line)
  }, "")
}

# Bytes as text for people: NUL bytes dropped, bytes that are not UTF-8
# shown as <xx>.
display_text <- function(bytes) {
  s <- rawToChar(bytes[bytes != as.raw(0L)])
  Encoding(s) <- "UTF-8"
  if (validUTF8(s)) s else iconv(s, "UTF-8", "UTF-8", sub = "byte")
}
