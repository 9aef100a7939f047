#' May a crawler use what it fetches? (usage preferences, REP reading)
#'
#' Answers, per URL and crawler, the two kinds of line robots.txt files use to
#' state what may be done with their content: `Content-Usage` lines, from the
#' IETF AI Preferences working group ("Indicating Preferences Regarding
#' Content Usage", draft-ietf-aipref-attach-05, which attaches preferences to
#' robots.txt, and "A Vocabulary For Expressing AI Usage Preferences",
#' draft-ietf-aipref-vocab-07, whose labels are `train-ai` and `search`), and
#' `Content-Signal` lines, placed by a web-infrastructure provider in the
#' files it manages (labels `search`, `ai-input` and `ai-train`).
#'
#' @section The reading:
#' Each line is a rule of the group it stands in: the groups that count for a
#' crawler are those [rep_verdicts()] reads (groups naming it, else the `*`
#' groups, merged), and a line before the first `User-agent` line counts for
#' no crawler. Only an Allow or Disallow line ends a group, as for the
#' verdicts, so a usage line between two `User-agent` lines belongs to the
#' group of both.
#'
#' The key is matched exactly, ignoring ASCII case (`content-usage`,
#' `CONTENT-USAGE`). No misspelling is accepted and a line without its colon
#' is not read, although the verdicts tolerate both for Allow and Disallow:
#' a guessed preference can state the opposite of what the site meant.
#'
#' The value runs from after the colon to a `#` or the end of the line,
#' blanks trimmed. When it starts with `/`, it is a path up to the first
#' space or tab, followed by the preference; otherwise the whole value is the
#' preference and the line applies as the path `/` would. Paths match as
#' Allow and Disallow patterns do (`*`, a final `$`, and the same
#' percent-encoding comparison, see [rep_verdicts()]). The longest matching
#' path decides, measured in the compared form; every line of that length
#' counts, and their preferences are combined label by label: `n` wins over
#' an unknown value, which wins over `y` (the opposite of Allow winning a
#' tie). Shorter lines say nothing once a longer one matches, also for labels
#' the longer one leaves out. The order of lines has no meaning.
#'
#' A `Content-Usage` preference is a Structured Fields dictionary (RFC 9651):
#' `key=value` members separated by commas, blanks around them allowed; keys
#' are lower-case tokens. The tokens `y` and `n` are a label's answer; any
#' other value (`yes`, `"n"`, `1`, a bare key) makes the label `"unknown"`;
#' parameters (`;x=1`) are ignored; a repeated key keeps its last value. A
#' preference that is not a dictionary (an upper-case letter in a key, a
#' trailing comma) makes every label of the vocabulary `"unknown"` at that
#' line. A `Content-Signal` preference is a list of `key=value` pairs
#' separated by commas; `yes` and `no` (exactly so) become `y` and `n`, any
#' other value is `"unknown"`, and the list never fails to parse. In both
#' vocabularies labels the package does not know (earlier drafts' `ai`,
#' `tdm`, `genai`, `bots`, or later ones) are kept with their values.
#'
#' A preference applies only to a URL the crawler may fetch: where the
#' verdict is disallowed, the rows state no preference, with the status
#' `"disallowed"`. Only the REP reading reads these lines; the Yandex and
#' Bing readings treat them as lines they do not use.
#'
#' @section Rows:
#' Files and URLs are paired as [verdict-tables] describes, and every pair
#' is asked for every name in `agent`. Each (pair, crawler) gets a row for
#' each label its vocabulary defines (`train-ai` and `search` for
#' `Content-Usage`; `search`, `ai-input`, `ai-train` for `Content-Signal`)
#' and one for each other label the deciding lines state. Rows are ordered by
#' pair, crawler, vocabulary, then label as described.
#'
#' @inheritParams rep_verdicts
#' @return A data frame with the columns
#'   * `robots` (only when several files are given), `url`, `target`, `agent`,
#'     `reading` (`"rep"`): the question, as in [rep_verdicts()];
#'   * `allowed`: the crawl verdict;
#'   * `vocabulary`: `"content-usage"` or `"content-signal"`;
#'   * `label`: as written in the file, or as the vocabulary defines it;
#'   * `preference`: `"y"`, `"n"`, `"unknown"`, or `NA` when the file states
#'     nothing for the label at this URL;
#'   * `line`, `rule`: the deciding line and its whole value (`NA` when no
#'     line matched; for a label the deciding lines leave out, the first
#'     deciding line);
#'   * `status`: `"evaluated"`, `"disallowed"` (the URL may not be fetched:
#'     no preference), or the pair's own status as in [rep_verdicts()]
#'     (`"missing_url"`, `"no_robots_file"`, the outcome of a fetch).
#'
#'   A URL has five or more rows, so the character columns are kept compact:
#'   each holds the few words it repeats and which one every row shows. They
#'   are character vectors like any other to R code; one is written out in
#'   full the first time something asks for its memory, and [saveRDS()] or
#'   another process gets plain vectors.
#' @seealso [rep_verdicts()] for the crawl verdicts alone.
#' @export
#' @examples
#' body <- paste("User-Agent: *", "Allow: /", "Disallow: /never/",
#'               "Content-Usage: train-ai=n", "Content-Usage: /ai-ok/ train-ai=y",
#'               "Content-Signal: search=yes, ai-train=no", sep = "\n")
#' u <- rep_usage(body, c("/page", "/ai-ok/x", "/never/x"))
#' u[u$vocabulary == "content-usage" & u$label == "train-ai", ]
#'
#' # Crawlable but not for training, per crawler.
#' u <- rep_usage(body, "/page", c("examplebot", "otherbot"))
#' u[u$label %in% c("train-ai", "ai-train"), c("agent", "allowed", "label", "preference")]
rep_usage <- function(robots, urls, agent = "*", pairing = "auto") {
  q <- verdict_question(robots, urls, agent, pairing)
  usage_table(q$pairs, q$urls, q$agent)
}

# The usage rows of every (pair, crawler) row of a question. One native call
# gives the crawl verdict of each row still open and, where it allows the
# URL, the preferences, asked of the compiled policies the verdicts use;
# every other row states nothing, and keeps its pair's own status (and its
# outcome's verdict).
usage_table <- function(pairs, urls, agent) {
  k <- length(agent)
  n <- pairs$n * k
  status <- if (is.null(pairs$status)) NULL else if (k == 1L) pairs$status else
    rep(pairs$status, each = k)
  asked <- if (is.null(status)) seq_len(n) else which(is.na(status))
  args <- reading_rows_args("rep", pairs, agent, if (length(asked) == n) NULL else asked)
  got <- native_rep_usage_rows(args$bodies, args$index, args$agents, args$inputs, args$policies,
                               asked, as.integer(n))
  verdict <- c("disallowed", "evaluated")
  if (is.null(status)) {
    allowed <- got$allowed
    status <- verdict[allowed + 1L]
  } else {
    allowed <- apply_outcomes(got$allowed, status)
    status[asked] <- verdict[allowed[asked] + 1L]
  }
  # Each label row names its question row and its place among the label
  # rows of the distinct answers: the columns read their words through
  # these rather than write them out (five or more rows per URL).
  each <- function(x) native_repeated_strings(x, got$row)
  shown <- function(x) native_repeated_strings(x, got$shown)
  row_pair <- if (k == 1L) NULL else rep(seq_len(pairs$n), each = k)
  of_row <- function(x) if (is.null(row_pair)) x else x[row_pair]
  row_url <- of_row(pairs$url)
  out <- list()
  if (!is.null(pairs$labels)) out$robots <- each(pairs$labels[of_row(pairs$body)])
  same <- k == 1L && pairs$url_rows
  out$url <- if (is.character(urls)) each(if (same) urls else urls[row_url]) else
    rep.int(if (same) urls else urls[row_url], got$count)
  targets <- unlist_targets(pair_targets(pairs))
  out$target <- each(if (same) targets else targets[row_url])
  out$agent <- each(rep.int(agent, pairs$n))
  out$reading <- each(rep.int("rep", n))
  out$allowed <- rep.int(allowed, got$count)
  out$vocabulary <- shown(got$vocabulary)
  out$label <- shown(got$label)
  out$preference <- shown(got$preference)
  out$line <- got$line
  out$rule <- shown(got$rule)
  out$status <- each(status)
  as_table(out)
}

# The label rows of the question rows `asked` (increasing, among 1..n) as
# plain columns, for callers that work on them as vectors: each row's
# question row (1-based), vocabulary, label, preference, line and rule. The
# rows of a URL the crawler may not fetch, and of the rows not asked, state
# nothing.
usage_label_rows <- function(bodies, index, agents, targets, policies, asked, n) {
  got <- native_rep_usage_rows(bodies, index, agents, targets, policies, asked, as.integer(n))
  at <- got$shown + 1L
  list(row = got$row + 1L, vocabulary = got$vocabulary[at], label = got$label[at],
       preference = got$preference[at], line = got$line, rule = got$rule[at])
}
