#' May a crawler fetch these URLs? (REP reading)
#'
#' Evaluates URLs against robots.txt bodies the standard longest-match way:
#' the groups that name the crawler apply (or, when none does, the `*`
#' groups), the longest matching Allow or Disallow pattern wins, and Allow
#' wins a tie. A URL that no rule matches is allowed. Each body is parsed once
#' and every URL is then answered from the parsed rules, so a call with a
#' million URLs costs little more than the URLs themselves.
#'
#' Each crawler name is compared, ignoring ASCII case, with the product token
#' at the start of each User-agent value (`Examplebot/2.1` names
#' `examplebot`). Give the bare name (the product token): a name with a
#' version such as `"bot/1.0"` never matches a group and sees only the `*`
#' rules, so such names are warned about.
#'
#' URLs are reduced to their path and query by the rule every reading
#' shares (see [request_target()]) and compared with the patterns as RFC 9309
#' (section 2.2.2) asks, octet by octet and case sensitive once both sides
#' are in one form: an escape of an unreserved character (`A`-`Z`, `a`-`z`,
#' `0`-`9`, `-`, `.`, `_`, `~`) is decoded, every other escape stays an
#' escape with upper-case hex digits, and bytes outside US-ASCII become
#' `%XX`. The same form is made of the URL's path and of every pattern, so
#' `/foo/bar/%62%61%7A` matches `Disallow: /foo/bar/baz` (and
#' `/foo/bar/baz` matches `Disallow: /foo/bar/%62%61%7A`), `/%7Euser/x`
#' matches `Disallow: /~user/`, and `/café`, `/caf%C3%A9` and `/caf%c3%a9`
#' all match `Disallow: /café`; but `%2F` never matches `/`, nor `%3F` `?`.
#' A `%` not followed by two hex digits (`/100%`, `/%zz`) is an ordinary
#' byte. A pattern's length, which the longest match compares, is that of its
#' compared form: `Allow: /foo/bar/%62%61%7A` and `Disallow: /foo/bar/baz`
#' tie, and the Allow wins.
#'
#' The file `/robots.txt` itself is always allowed, as RFC 9309 says: a URL
#' whose path, in the compared form, is exactly `/robots.txt`, with a query
#' or without one (`/robots.txt?x=1`, `/%72obots.txt`), gets `allowed =
#' TRUE` from no line (`decided_by = "robots_txt"`). `/robots.txt/x`,
#' `/robots.txt;x` and `/ROBOTS.TXT` are other paths.
#'
#' The nine fixed routines of the package's reference interface (called by
#' their registered names, such as `allowed_text_`) compare byte for byte
#' instead: nothing is decoded or escaped in the URL, and `/robots.txt` has
#' no exception; only the patterns are escaped, as the parser delivers them.
#' Every exported function, the tester page and the survey use the reading
#' described here.
#'
#' @section Rows:
#' Files and URLs are paired as [verdict-tables] describes; every pair is
#' asked for every name in `agent`. The result has one row per (pair, name),
#' ordered by pair, then name.
#'
#' @param robots The robots.txt file or files: a single string (its bytes
#'   are used as they are, whatever the string's encoding), a raw vector, a
#'   compiled policy from [rep_compile()], a `robots` object from
#'   [robots_read()] or [robots_fetch()], or several files as a character
#'   vector or a list (named by their sites' origins, e.g.
#'   `c("https://a.example" = body)`, to pair each URL with its own site's
#'   file). A fetched file whose site was `"unavailable"` allows every URL,
#'   one that was `"unreachable"` disallows every URL.
#' @param urls URLs (or paths) to evaluate: a character vector, or a list of
#'   raw vectors for exact bytes.
#' @param agent Crawler names (product tokens such as `"GPTBot"`): a
#'   character vector. The default `"*"` is a name no group can mention, so
#'   the `*` groups apply.
#' @param pairing How files and URLs are paired: `"auto"` (the default),
#'   `"site"`, `"each"` or `"all"`; see [verdict-tables].
#' @return `rep_verdicts()`: a data frame with the core columns of
#'   [verdict-tables] and the reading's own:
#'   * `robots` (only when several files are given): the file's label;
#'   * `url`, `target`, `agent`: the question, and the URL's request target;
#'   * `reading`: `"rep"`;
#'   * `allowed`: `TRUE` where the URL may be fetched;
#'   * `line`: the line of the body that decided, `NA` when no rule matched
#'     (a matching empty `Disallow:` gives its line although the URL is
#'     allowed);
#'   * `rule`: the deciding line's pattern as the parser read it
#'     (bytes outside US-ASCII percent-encoded, hex digits upper-cased, not
#'     decoded), `NA` when no line decided;
#'   * `status`: `"evaluated"`, `"missing_url"` for an `NA` URL,
#'     `"no_robots_file"` for a URL whose site has no file, or the outcome of
#'     a fetch (`"unavailable"`, `"unreachable"`);
#'   * `rule_type`: `"allow"`, `"disallow"` (the deciding line's kind: a
#'     matching empty `Disallow:` decides the line of an allowed URL) or
#'     `"none"` (no deciding rule, also for a row that was not evaluated, in
#'     every reading); `decided_by`: `"rule"`, `"default_allow"` or
#'     `"robots_txt"` (the URL is the robots.txt file, which is always
#'     allowed).
#'
#'   `rep_allowed()` and `rep_matching_line()` give the `allowed` and `line`
#'   columns alone, as vectors.
#' @seealso [rep_explain()] for why a URL got its verdict; [robots_compare()]
#'   for the three readings side by side; [yandex_verdicts()] and
#'   [bing_verdicts()] for the other readings.
#' @export
#' @examples
#' shop <- robots_read(system.file("extdata", "shop.txt", package = "ruleward"))
#' urls <- c("https://shop.example/", "https://shop.example/cart/checkout",
#'           "https://shop.example/search?q=socks")
#' rep_verdicts(shop, urls, c("examplebot", "otherbot"))
#' rep_allowed(shop, urls, "examplebot")
#' rep_matching_line(shop, urls, "examplebot")
#'
#' # A body given as text, and one rule deciding for a whole directory.
#' rep_verdicts("User-agent: *\nDisallow: /d/\nAllow: /d/index.html",
#'              c("/d/", "/d/x"), "otherbot")
rep_verdicts <- function(robots, urls, agent = "*", pairing = "auto") {
  verdict_table(robots, urls, agent, pairing, "rep")
}

#' @rdname rep_verdicts
#' @export
rep_allowed <- function(robots, urls, agent = "*", pairing = "auto") {
  # One URL and one name against a compiled policy whose site was read: a
  # crawler asks so of every URL it meets, so the plain question skips the
  # pipeline (its answer is the pipeline's; anything else goes there).
  if (inherits(robots, "rep_policy") && identical(pairing, "auto") && !is.object(urls) &&
      !is.object(agent) && identical(robots$status, "ok") && is.environment(robots$compiled) &&
      identical(robots$compiled$bytes, robots$bytes) &&
      !is.null(pointer <- robots$compiled$pointer)) {
    got <- native_rep_allowed_one(pointer, urls, agent)
    if (!is.na(got)) return(got)
  }
  verdict_table(robots, urls, agent, pairing, "rep", detail = "verdict")[[1L]]$allowed
}

#' @rdname rep_verdicts
#' @export
rep_matching_line <- function(robots, urls, agent = "*", pairing = "auto") {
  verdict_table(robots, urls, agent, pairing, "rep", detail = "verdict")[[1L]]$line
}

#' Every reading's verdicts in one table
#'
#' Asks every reading in `readings` about every (file, URL) pair for every
#' crawler name in `agent`, and stacks the answers: one row per (pair,
#' crawler, reading), with the columns every verdict table shares (see
#' [verdict-tables]). This is the long form of [robots_compare()]: filter it,
#' count it, write it out.
#'
#' A reading that does not read robots.txt for a crawler (the Yandex reading
#' for anything but `Yandex` and `YandexAdditionalBot`, the Bing reading for
#' anything but `bingbot` and `adidxbot`) answers its rows with the status
#' `"unsupported_crawler"`.
#'
#' @inheritParams rep_verdicts
#' @param agent Crawler names (product tokens such as `"GPTBot"`), asked of
#'   every reading.
#' @param readings The readings to ask: any of `"rep"`, `"yandex"`, `"bing"`.
#' @return A data frame with the core columns `robots` (only when several
#'   files are given), `url`, `target`, `agent`, `reading`, `allowed`,
#'   `line`, `rule`, `status`; then `rule_type`, `decided_by` and
#'   `parse_status` (`NA` outside the Bing reading). Rows are ordered by pair,
#'   then crawler, then reading.
#' @seealso [robots_compare()] for one crawler per reading side by side.
#' @export
#' @examples
#' body <- "User-agent: *\nDisallow: /private\n\nUser-agent: bingbot\nDisallow: /\n"
#' robots_verdicts(body, c("/private/a", "/public"), c("bingbot", "Yandex"))
robots_verdicts <- function(robots, urls, agent = "*", readings = c("rep", "yandex", "bing"),
                            pairing = "auto") {
  readings <- check_readings(readings, "readings")
  verdict_table(robots, urls, agent, pairing, readings)
}

# The verdict table of one or more readings. Every verdict function comes
# through here, and so do the comparison, the explanations' verdicts, the
# survey and the tester page: the pairs are made once, the distinct bodies
# found once, each compiled once per reading, each reading asked only for
# the columns returned, and the outcomes applied from the outcome table. The
# rows of several readings are interleaved so that each (pair, crawler)
# keeps its readings together. `asked` names the readings, in the order
# their rows come.
#
# `detail` is what the caller returns: "verdict" (allowed, line and status:
# rep_allowed(), rep_matching_line()), "all" (every column) or "raw" (every
# column and the exact bytes of rules and targets). With "verdict" the
# readings' answers come back as they are, one list per reading.
#
# `prepared`: a caller's bodies already prepared by the readings (named by
# reading, one element per body of `robots`; see the readings'
# `prepare_body`), read instead of the bytes.
verdict_table <- function(robots, urls, agent, pairing, asked, detail = "all", prepared = NULL) {
  if (is.null(prepared) && detail == "all" && identical(pairing, "auto")) {
    one <- one_url_table(robots, urls, agent, asked)
    if (!is.null(one)) return(one)
  }
  q <- verdict_question(robots, urls, agent, pairing)
  pairs <- q$pairs
  urls <- q$urls
  agent <- q$agent
  parts <- lapply(asked, function(r) reading_answer(r, pairs, agent, detail, prepared[[r]]))
  if (detail == "verdict") return(parts)
  raw <- detail == "raw"
  columns <- unique(unlist(lapply(asked, function(r) readings[[r]]$columns)))
  if (raw) columns <- c(columns, "rule_raw", "target_raw")
  n <- pairs$n * length(agent)
  k <- length(asked)
  # Row j of reading r goes to (j - 1) * k + r, interleaved in native code.
  stacked <- if (k == 1L) parts[[1L]] else native_interleave_rows(parts)
  stack <- function(name, empty) stacked[[name]] %||% rep(empty, n * k)
  one_row_per_pair <- length(agent) * k == 1L
  row_pair <- if (one_row_per_pair) NULL else rep(seq_len(pairs$n), each = length(agent) * k)
  of_row <- function(x) if (one_row_per_pair) x else x[row_pair]
  row_url <- of_row(pairs$url)
  out <- list()
  if (!is.null(pairs$labels)) out$robots <- pairs$labels[of_row(pairs$body)]
  same <- one_row_per_pair && pairs$url_rows
  out$url <- if (same) urls else urls[row_url]
  targets <- pair_targets(pairs)
  out$target <- unlist_targets(if (same) targets else targets[row_url])
  out$agent <- if (one_row_per_pair) rep.int(agent, pairs$n) else
    rep(rep(agent, each = k), times = pairs$n)
  out$reading <- rep(asked, times = n)
  out$allowed <- stack("allowed", NA)
  out$line <- stack("line", NA_integer_)
  out$rule <- stack("rule", NA_character_)
  out$status <- stack("status", NA_character_)
  for (name in columns) {
    out[[name]] <- stack(name, if (name %in% c("rule_raw", "target_raw")) list(NULL) else NA_character_)
  }
  as_table(out)
}

# The table of the plain question, one URL and one name about one body
# whose site was read, made in one native call: a crawler asks so of every
# URL it meets. NULL for anything else (the native routine says which
# questions are plain), which the pipeline then answers with its checks and
# warnings; the rows are the pipeline's.
one_url_table <- function(robots, urls, agent, asked) {
  native_verdicts_one(robots, urls, agent, asked)
}

# The answers of one reading for every (pair, crawler) row: the rows routine
# for the rows still open, the pair's own status (and its outcome, from the
# outcome table) for the others. Only the columns `detail` asks for are
# made.
reading_answer <- function(reading, pairs, agent, detail = "all", prepared = NULL) {
  described <- readings[[reading]]
  k <- length(agent)
  n <- pairs$n * k
  # Rows are pairs, each asked for every name in turn; with one name a row
  # is its pair, and no index needs making.
  pair <- if (k == 1L) NULL else rep(seq_len(pairs$n), each = k)
  of_pair <- function(x) if (is.null(pair)) x else x[pair]
  status <- if (is.null(pairs$status)) NULL else of_pair(pairs$status)
  everything <- n > 0L && is.null(status)
  todo <- if (is.null(status)) NULL else which(is.na(status))
  columns <- c("allowed", "line", "status",
               if (detail != "verdict") c("rule", described$columns),
               if (detail == "raw") c("rule_raw", "target_raw"))
  if (everything || length(todo)) {
    args <- reading_rows_args(reading, pairs, agent, if (everything) NULL else todo, prepared)
    got <- reading_rows(reading, args$bodies, args$index, args$agents, args$inputs,
                        rows_detail[[detail]], args$policies)
    if (everything) return(got[columns])
  }
  status <- status %||% rep(NA_character_, n)
  res <- list(allowed = apply_outcomes(rep(NA, n), status), line = rep(NA_integer_, n),
              status = status)
  if (detail != "verdict") {
    res$rule <- rep(NA_character_, n)
    for (name in described$columns) res[[name]] <- rep(NA_character_, n)
    # No rule decided a row that was not evaluated, in every reading.
    res$rule_type <- rep("none", n)
  }
  if (detail == "raw") {
    res$rule_raw <- vector("list", n)
    res$target_raw <- vector("list", n)
  }
  if (length(todo)) for (name in columns) res[[name]][todo] <- got[[name]]
  res
}

# What a reading's rows routine is given for the (pair, crawler) rows
# `rows` (NULL: every row, in order): the distinct bodies, each row's body
# among them, its crawler name and its input, and the question's policies
# for the reading (pair_policies(): an empty list for a reading that
# compiles nothing ahead). The usage preferences ask the REP policies the
# same rows this way. `prepared`: the reading's prepared bodies, one per
# body of the pairs, given instead.
reading_rows_args <- function(reading, pairs, agent, rows = NULL, prepared = NULL) {
  described <- readings[[reading]]
  k <- length(agent)
  n <- pairs$n * k
  everything <- is.null(rows)
  pair <- if (k == 1L) NULL else rep(seq_len(pairs$n), each = k)
  of_pair <- function(x) if (is.null(pair)) x else x[pair]
  inputs <- if (described$input == "url") pairs$urls else pair_targets(pairs)
  distinct <- pair_distinct(pairs)
  row_body <- of_pair(pairs$body)
  body_index <- if (length(distinct$first) == 1L) rep.int(1L, if (everything) n else length(rows))
    else distinct$index[if (everything) row_body else row_body[rows]]
  policies <- if (is.null(prepared)) pair_policies(pairs, reading) else
    lapply(prepared[distinct$first], described$rows_prepared)
  row_url <- of_pair(pairs$url)
  row_input <- if (everything && is.null(pair) && pairs$url_rows) inputs else
    inputs[if (everything) row_url else row_url[rows]]
  row_agents <- if (k == 1L) agent else if (everything) rep_len(agent, n) else
    rep_len(agent, n)[rows]
  list(bodies = pairs$input$bytes[distinct$first], index = body_index, agents = row_agents,
       inputs = row_input, policies = policies)
}
