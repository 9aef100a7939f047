#' Counts and shares of sites that block each crawler
#'
#' Summarises a [robots_survey()] per crawler and reading, as a table for a
#' paper: how many sites had a usable robots.txt, and how many of them, and
#' which share, block the crawler fully, partly or not at all, with a 95%
#' interval for each share; the sites whose file could not be used are
#' counted beside, never in a share.
#'
#' @section One denominator:
#' Every share is a share of `sites`: the sites whose robots.txt was read
#' and answered for the crawler (the rows whose status means "the rules
#' decide": `"evaluated"`, `"empty"`, `"html"`; see [verdict-tables]).
#' The other sites are counted beside it by what a crawler may do there:
#' `allow_all` (no robots.txt: a 4xx answer, so everything is allowed),
#' `disallow_all` (robots.txt could not be had: a 5xx answer or no answer,
#' so nothing is allowed) and `not_evaluated` (no answer at all: a file
#' that could not be read, a capture the archive lacks, a reading's limit,
#' a lost worker). A survey of archives thus reports, for each crawler, the
#' same `sites` under every crawl of the same captures, and a share never
#' mixes fetch failures with the sites' own rules.
#'
#' @section Classes:
#' `by = "disallow"` counts the classes of the published method (a survey
#' made with `published = TRUE`: the crawler is disallowed from every probe
#' of the site, from some, or from none); `by = "access"` counts the
#' survey's own probe paths (`access` `"blocked"`, `"partly"`, `"allowed"`
#' count as `full`, `partial`, `none`). By default the published classes
#' are counted where the survey has them.
#'
#' @section Usage preferences:
#' `by = "usage"` counts instead what the sites say about using what a
#' crawler fetches (the survey's usage columns, see [robots_survey()]): per
#' crawler, reading and label each vocabulary defines (`train-ai` and
#' `search` of `Content-Usage`; `search`, `ai-input` and `ai-train` of
#' `Content-Signal`), how many of the `sites` let the crawler fetch `/`
#' (`crawlable`) and, there, say `n`, say `y`, state nothing or state
#' something unknown, each with its share of `sites` and its interval. The
#' denominator is the one every other share has, so "crawlable but not for
#' training" is `says_n` of the `train-ai` (or `ai-train`) row, and the
#' sites that may not fetch `/` at all are `sites - crawlable`. Only the
#' REP reading reads these lines, so only its rows are counted.
#'
#' @param x,object A `robots_survey` data frame (a subset of one works too:
#'   only the columns `agent`, `reading`, `status` and `access` or
#'   `disallow` are used, and the usage columns for `by = "usage"`), a
#'   `robots_survey_output` handle, or the directory a survey was written
#'   to.
#' @param by `"disallow"` or `"access"`: which classes to count (see
#'   Classes), or `"usage"`: the usage preferences (see Usage preferences);
#'   `NULL` counts `"disallow"` where the survey has it.
#' @param digits Decimal places of the shares and their intervals; `NULL`
#'   keeps them unrounded (the counts give them exactly).
#' @param ... Ignored by `summary()`; passed on to [graphics::barplot()] by
#'   `plot()`.
#' @return `survey_summary()` and `summary()`: a data frame with one row per
#'   crawler and reading (by reading, then crawler, in the order of the
#'   survey), leaving out the pairs a reading does not evaluate, and the
#'   columns
#'   * `agent`, `reading`;
#'   * `sites`: the denominator (see One denominator);
#'   * `full`, `partial`, `none`: how many of the `sites` block the crawler
#'     fully, partly, not at all (they add up to `sites`);
#'   * `full_share`, `full_low`, `full_high` and the same for `partial` and
#'     `none`: the share of `sites` and its exact (Clopper-Pearson) 95%
#'     interval; `NA` when `sites` is 0;
#'   * `html`: how many of the `sites` served an HTML page as robots.txt
#'     (read as rules, as a crawler would, but likely no robots.txt);
#'   * `allow_all`, `disallow_all`, `not_evaluated`: the sites counted
#'     beside the denominator.
#'
#'   With `by = "usage"`, one row per crawler, reading and label (by
#'   crawler, then label) with the columns
#'   * `agent`, `reading`, `vocabulary` (`"content-usage"` or
#'     `"content-signal"`), `label`;
#'   * `sites`: the denominator, as above;
#'   * `crawlable`: how many of the `sites` let the crawler fetch `/`;
#'   * `says_n`, `says_y`, `unstated`, `unknown`: how many of the
#'     crawlable sites state `n`, `y`, nothing or something unknown for the
#'     label at `/` (they add up to `crawlable`);
#'   * `says_n_share`, `says_n_low`, `says_n_high` and the same for
#'     `says_y`, `unstated` and `unknown`: shares of `sites` with their
#'     intervals;
#'   * `elsewhere`: how many of the crawlable sites give another path the
#'     crawler may fetch other preferences than `/` (the same in each label
#'     row of a crawler);
#'   * `html`, `allow_all`, `disallow_all`, `not_evaluated`, as above.
#'
#'   Its attribute `"by"` says which classes were counted. `plot()` draws
#'   one horizontal bar per row, split into the three shares, with the
#'   interval of the full share and each bar's `n`, and returns the summary
#'   invisibly; with `by = "usage"`, one bar per crawler and label, split
#'   into the shares that say `n`, state something unknown, state nothing,
#'   say `y` and may not fetch `/`, with the interval of the `n` share.
#' @seealso [robots_survey()]; [survey_trend()] for the same table over
#'   several crawls.
#' @export
#' @examples
#' samples <- system.file("extdata", "survey", package = "ruleward")
#' res <- robots_survey(samples)
#' survey_summary(res)[c("agent", "reading", "sites", "full", "full_share", "full_low",
#'                       "full_high")]
#' plot(res)
#'
#' # Only the AI crawlers, REP reading:
#' ai <- res[res$agent %in% c("GPTBot", "CCBot", "ClaudeBot") & res$reading == "rep", ]
#' summary(ai)
#'
#' # The published method on an archive: fetch failures are counted beside.
#' warc <- system.file("extdata", "sample.warc.gz", package = "ruleward")
#' arc <- robots_survey(warc, agent = c("otherbot", "GPTBot"), readings = "rep",
#'                      published = TRUE)
#' survey_summary(arc)[c("agent", "sites", "full", "partial", "none", "allow_all",
#'                       "disallow_all", "not_evaluated")]
#'
#' # Crawlable, but not for training:
#' usage <- survey_summary(res, by = "usage")
#' usage[usage$label %in% c("train-ai", "ai-train"),
#'       c("agent", "vocabulary", "label", "sites", "crawlable", "says_n", "says_n_share")]
#' plot(res[res$agent %in% c("otherbot", "GPTBot"), ], by = "usage")
survey_summary <- function(x, by = NULL, digits = 3) {
  if (!is.null(by)) by <- check_choice(by, survey_by, "by")
  x <- survey_as_rows(x, "x", by = by)
  by <- survey_check_by(by, x, "x")
  digits <- survey_check_digits(digits)
  survey_counts(x, by, digits)
}

#' @rdname survey_summary
#' @export
summary.robots_survey <- function(object, ...) {
  survey_summary(object)
}

# The classes counted, the words of each column that stand for them.
survey_classes <- list(
  disallow = c(full = "full", partial = "partial", none = "none"),
  access = c(full = "blocked", partial = "partly", none = "allowed"))

# What a summary can count: the classes above, or the usage preferences.
survey_by <- c(names(survey_classes), "usage")

survey_check_by <- function(by, x, arg) {
  has <- "disallow" %in% names(x)
  if (is.null(by)) return(if (has) "disallow" else "access")
  by <- check_choice(by, survey_by, "by")
  if (by == "usage") {
    survey_check_usage(x, arg)
    return(by)
  }
  if (!by %in% names(x)) {
    stop(sprintf(paste0("`by = \"%s\"` needs the column `%s`, which `%s` lacks%s: give ",
                        "`by = \"access\"`."), by, by, arg,
                 if (by == "disallow") " (survey with `published = TRUE` for it)" else ""),
         call. = FALSE)
  }
  by
}

survey_check_digits <- function(digits) {
  if (is.null(digits)) return(NULL)
  if (!is.numeric(digits) || length(digits) != 1L || is.na(digits) || digits < 0 ||
      digits != round(digits)) {
    stop(sprintf("`digits` must be a whole number from 0 on, or NULL, not %s.",
                 describe(digits)), call. = FALSE)
  }
  as.integer(digits)
}

# A survey made before the usage columns has them all NA once collected.
survey_check_usage <- function(x, arg) {
  if (!all(survey_usage_counted %in% names(x)) ||
      (nrow(x) && all(is.na(x$usage_status)))) {
    stop(sprintf(paste0("`by = \"usage\"` needs the usage preference columns, which `%s` ",
                        "lacks (a survey made by an earlier version of ruleward): survey ",
                        "it again."), arg), call. = FALSE)
  }
  invisible(TRUE)
}

# A survey's rows from a data frame, a handle or a directory; from disk
# only the columns a summary needs are read (the usage columns when `by`
# is "usage").
survey_as_rows <- function(x, arg, need = c("agent", "reading", "status"), by = NULL) {
  if (inherits(x, "robots_survey_output") || survey_is_dir(x)) {
    dir <- if (is.character(x)) x else x$dir
    published <- isTRUE(survey_meta_read(dir, arg)$question$published)
    columns <- c(need, "access", if (published) "disallow",
                 if (identical(by, "usage")) survey_usage_counted)
    return(survey_collect(x, columns = columns))
  }
  if (!is.data.frame(x) || !all(c(need, "access") %in% names(x))) {
    stop(sprintf(paste0("`%s` must be a survey from robots_survey() (with the columns %s), ",
                        "its handle or its directory, not %s."), arg,
                 paste0("`", c(need, "access"), "`", collapse = ", "), describe(x)),
         call. = FALSE)
  }
  x
}

# The counts and shares of one survey (see survey_summary()).
survey_counts <- function(x, by, digits) {
  if (by == "usage") return(survey_usage_counts(x, digits))
  words <- survey_classes[[by]]
  class <- names(words)[match(x[[by]], words)]
  tally <- survey_tally(x, !is.na(class))
  usable <- tally$usable
  count <- tally$count
  out <- data.frame(agent = tally$pairs$agent, reading = tally$pairs$reading,
                    sites = count(usable), stringsAsFactors = FALSE)
  for (k in names(words)) out[[k]] <- count(usable & class %in% k)
  for (k in names(words)) {
    share <- survey_share(out[[k]], out$sites, digits)
    out[paste0(k, c("_share", "_low", "_high"))] <- share
  }
  out <- cbind(out, tally$beside(), stringsAsFactors = FALSE)
  attr(out, "by") <- by
  out
}

# What every count of a survey shares: the (crawler, reading) pairs it has
# rows for, by reading, then crawler, in the order of the survey (a reading
# that does not read robots.txt for a crawler has nothing to say); the rows
# in the denominator (read, and with an answer: `answered`); a counter of
# rows per pair; and the sites counted beside the denominator.
survey_tally <- function(x, answered) {
  effect <- outcome_rows(x$status)
  usable <- effect %in% "read" & answered
  readings <- intersect(reading_names, x$reading)
  pair <- paste(x$reading, x$agent, sep = "\r")
  pairs <- unique(data.frame(agent = x$agent, reading = x$reading, key = pair,
                             stringsAsFactors = FALSE))
  pairs <- pairs[order(match(pairs$reading, readings), match(pairs$agent, unique(x$agent))), ,
                 drop = FALSE]
  supported <- unique(pair[x$status != "unsupported_crawler"])
  pairs <- pairs[pairs$key %in% supported, , drop = FALSE]
  key <- factor(pair, levels = pairs$key)
  count <- function(keep) as.integer(tabulate(key[keep], nbins = nrow(pairs)))
  beside <- function() {
    data.frame(html = count(usable & x$status %in% "html"),
               allow_all = count(effect %in% "allow_all"),
               disallow_all = count(effect %in% "disallow_all"),
               not_evaluated = count(x$status != "unsupported_crawler" & !usable &
                                       !effect %in% c("allow_all", "disallow_all")))
  }
  list(pairs = pairs, usable = usable, count = count, beside = beside)
}

# The usage counts: per crawler, reading (those that read usage lines) and
# defined label, how many of the `sites` (the denominator of the access
# shares) may fetch "/" and, there, say n, say y, state nothing or state
# something unknown.
survey_usage_counts <- function(x, digits) {
  tally <- survey_tally(x, !is.na(x$access))
  pairs <- tally$pairs
  reads <- vapply(pairs$reading, survey_reads_usage, NA, USE.NAMES = FALSE)
  usable <- tally$usable
  count <- function(keep) tally$count(keep)[reads]
  crawlable <- usable & x$usage_status %in% "evaluated"
  beside <- tally$beside()[reads, , drop = FALSE]
  labels <- survey_usage_labels
  parts <- lapply(seq_len(nrow(labels)), function(j) {
    said <- x[[labels$column[j]]]
    out <- data.frame(agent = pairs$agent[reads], reading = pairs$reading[reads],
                      vocabulary = rep(labels$vocabulary[j], sum(reads)),
                      label = rep(labels$label[j], sum(reads)),
                      sites = count(usable), crawlable = count(crawlable),
                      says_n = count(crawlable & said %in% "n"),
                      says_y = count(crawlable & said %in% "y"),
                      unstated = count(crawlable & is.na(said)),
                      unknown = count(crawlable & said %in% "unknown"),
                      stringsAsFactors = FALSE)
    for (k in survey_usage_answers) {
      out[paste0(k, c("_share", "_low", "_high"))] <- survey_share(out[[k]], out$sites, digits)
    }
    out$elsewhere <- count(crawlable & x$usage_elsewhere %in% TRUE)
    cbind(out, beside, stringsAsFactors = FALSE)
  })
  out <- do.call(rbind, parts)
  # Rows by crawler, then label.
  out <- out[order(match(paste(out$reading, out$agent), paste(pairs$reading, pairs$agent)),
                   rep(seq_len(nrow(labels)), each = sum(reads))), , drop = FALSE]
  rownames(out) <- NULL
  attr(out, "by") <- "usage"
  out
}

# The answers a crawlable site gives for a label, as the usage counts name them.
survey_usage_answers <- c("says_n", "says_y", "unstated", "unknown")

# A share and its exact 95% interval (Clopper-Pearson, as binom.test()
# gives it), NA where there is no site.
survey_share <- function(k, n, digits) {
  share <- ifelse(n > 0, k / n, NA_real_)
  low <- ifelse(n > 0 & k > 0, stats::qbeta(0.025, k, n - k + 1), ifelse(n > 0, 0, NA_real_))
  high <- ifelse(n > 0 & k < n, stats::qbeta(0.975, k + 1, n - k), ifelse(n > 0, 1, NA_real_))
  out <- list(share, low, high)
  if (!is.null(digits)) out <- lapply(out, round, digits)
  out
}

#' @rdname survey_summary
#' @export
plot.robots_survey <- function(x, by = NULL, ...) {
  s <- survey_summary(x, by = by, digits = NULL)
  if (!nrow(s)) stop("`x` has no evaluated crawler to plot.", call. = FALSE)
  if (attr(s, "by") == "usage") return(survey_usage_plot(s, ...))
  # Bars run from the top of the plot down, in the summary's order.
  s_rev <- s[rev(seq_len(nrow(s))), ]
  shares <- t(as.matrix(s_rev[c("full_share", "partial_share", "none_share")]))
  shares[is.na(shares)] <- 0
  labels <- survey_bar_labels(s_rev)
  gap <- c(0.2, ifelse(s_rev$reading[-1L] != s_rev$reading[-nrow(s_rev)], 1, 0.2))
  op <- graphics::par(mar = c(5, min(24, max(nchar(labels)) * 0.55 + 1), 4, 1))
  on.exit(graphics::par(op))
  colours <- c("#b2182b", "#f4a582", "#d1e5f0")
  mids <- graphics::barplot(shares, horiz = TRUE, names.arg = labels, las = 1, col = colours,
                            border = NA, space = gap, xlim = c(0, 1),
                            xlab = "share of the n sites with a usable robots.txt", ...)
  # The full share's 95% interval.
  ok <- !is.na(s_rev$full_low)
  graphics::segments(s_rev$full_low[ok], mids[ok], s_rev$full_high[ok], mids[ok], lwd = 1.5)
  graphics::title(if (attr(s, "by") == "disallow") {
    "Which sites disallow which crawlers (published method)"
  } else {
    "Which sites block which crawlers"
  }, line = 2.5)
  # The legend sits in the top margin, between the title and the bars.
  usr <- graphics::par("usr")
  graphics::legend(mean(usr[1:2]), usr[4], legend = c("fully", "partly", "not blocked"),
                   fill = colours, border = NA, horiz = TRUE, bty = "n", xpd = TRUE,
                   xjust = 0.5, yjust = 0, cex = 0.8)
  invisible(s)
}

# A bar's label: the crawler, the reading and the bar's denominator.
survey_bar_labels <- function(s) {
  sprintf("%s (%s)  n = %s", s$agent, s$reading, format(s$sites, big.mark = ",", trim = TRUE))
}

# The usage counts as bars: one per crawler and label, split into the
# shares of the sites that may fetch "/" and say n, state something
# unknown, state nothing or say y, and of those that may not fetch "/";
# with the interval of the "n" share and each bar's `n`.
survey_usage_plot <- function(s, ...) {
  s_rev <- s[rev(seq_len(nrow(s))), ]
  parts <- cbind(as.matrix(s_rev[paste0(c("says_n", "unknown", "unstated", "says_y"), "_share")]),
                 disallowed = ifelse(s_rev$sites > 0, 1 - s_rev$crawlable / s_rev$sites, 0))
  shares <- t(parts)
  shares[is.na(shares)] <- 0
  labels <- sprintf("%s %s (%s)  n = %s", s_rev$agent, s_rev$label,
                    sub("^content-", "", s_rev$vocabulary),
                    format(s_rev$sites, big.mark = ",", trim = TRUE))
  gap <- c(0.2, ifelse(s_rev$agent[-1L] != s_rev$agent[-nrow(s_rev)], 1, 0.2))
  op <- graphics::par(mar = c(5, min(28, max(nchar(labels)) * 0.55 + 1), 4, 1))
  on.exit(graphics::par(op))
  colours <- c("#b2182b", "#f4a582", "#f7f7f7", "#92c5de", "#bababa")
  mids <- graphics::barplot(shares, horiz = TRUE, names.arg = labels, las = 1, col = colours,
                            border = NA, space = gap, xlim = c(0, 1),
                            xlab = "share of the n sites", ...)
  ok <- !is.na(s_rev$says_n_low)
  graphics::segments(s_rev$says_n_low[ok], mids[ok], s_rev$says_n_high[ok], mids[ok], lwd = 1.5)
  # The labels take much of the width: the title and the legend end where
  # the bars end and reach into the margin on the left.
  graphics::title("Usage preferences stated at /", line = 2.5, adj = 1)
  usr <- graphics::par("usr")
  graphics::legend(usr[2], usr[4], legend = c("n", "unknown", "nothing", "y", "may not fetch /"),
                   fill = colours, border = NA, horiz = TRUE, bty = "n", xpd = TRUE,
                   xjust = 1, yjust = 0, cex = 0.8)
  invisible(s)
}
