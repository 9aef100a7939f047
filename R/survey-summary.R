#' Shares of sites that block each crawler
#'
#' Summarises a [robots_survey()] per crawler and reading: how many sites
#' were evaluated and which share of them blocks the crawler entirely,
#' partly or not at all.
#'
#' @param x,object A `robots_survey` data frame (a subset of one works too:
#'   only the columns `agent`, `reading`, `access` and `status`, and
#'   `disallow` and `outcome` when there are, are used).
#' @param ... Ignored by `summary()`; passed on to [graphics::barplot()] by
#'   `plot()`.
#' @return `survey_summary()` and `summary()`: a data frame with one row per
#'   crawler and reading (by reading, then crawler, in the order of the
#'   survey), leaving out the pairs a reading does not evaluate, and the
#'   columns `agent`, `reading`, `sites` (rows with an access), `blocked`,
#'   `partly` and `allowed` (shares of `sites`, adding up to 1; `NA` when
#'   `sites` is 0), `html` (sites among them whose body looks like an HTML
#'   page: read as rules, but likely no robots.txt) and `not_evaluated`
#'   (rows without an access: read errors, limits, ...). A survey made with `published = TRUE` adds `classed`
#'   (sites that served a robots.txt, whose `outcome` is `"with_rules"`,
#'   `"no_rules"` or `"empty"`, with a `disallow` class) and the shares of
#'   them that disallow the crawler `full`y, `partial`ly and `none`, as
#'   published surveys tabulate them; unavailable, unreachable and other
#'   sites are left out of these shares. `plot()` draws one horizontal bar per row of the summary,
#'   split into the three shares, and returns the summary invisibly.
#' @seealso [robots_survey()]
#' @export
#' @examples
#' samples <- system.file("extdata", "survey", package = "ruleward")
#' res <- robots_survey(samples)
#' survey_summary(res)
#' plot(res)
#'
#' # Only the AI crawlers, REP reading:
#' ai <- res[res$agent %in% c("GPTBot", "CCBot", "ClaudeBot") & res$reading == "rep", ]
#' summary(ai)
survey_summary <- function(x) {
  need <- c("agent", "reading", "access", "status")
  if (!is.data.frame(x) || !all(need %in% names(x))) {
    stop("`x` must be a survey from robots_survey() (columns agent, reading, access, status).",
         call. = FALSE)
  }
  published <- all(c("disallow", "outcome") %in% names(x))
  key <- paste(x$reading, x$agent, sep = "\r")
  readings <- intersect(reading_names, x$reading)
  pairs <- unique(data.frame(agent = x$agent, reading = x$reading, key = key,
                             stringsAsFactors = FALSE))
  pairs <- pairs[order(match(pairs$reading, readings), match(pairs$agent, unique(x$agent))), ]
  names <- c("sites", "blocked", "partly", "allowed", "html", "not_evaluated", "unsupported",
             "classed", "full", "partial", "none")
  counts <- lapply(pairs$key, function(k) {
    rows <- key == k
    access <- x$access[rows]
    # As published surveys count them: among the sites that served a
    # robots.txt; fetch errors and missing files are counted apart.
    disallow <- if (published) {
      x$disallow[rows][x$outcome[rows] %in% c("with_rules", "no_rules", "empty")]
    } else {
      NA_character_
    }
    c(sites = sum(!is.na(access)),
      blocked = sum(access %in% "blocked"), partly = sum(access %in% "partly"),
      allowed = sum(access %in% "allowed"), html = sum(x$status[rows] %in% "html"),
      not_evaluated = sum(is.na(access)),
      unsupported = all(x$status[rows] %in% "unsupported_crawler"),
      classed = sum(!is.na(disallow)), full = sum(disallow %in% "full"),
      partial = sum(disallow %in% "partial"), none = sum(disallow %in% "none"))
  })
  counts <- do.call(rbind, counts)
  if (is.null(counts)) counts <- matrix(0, 0, length(names), dimnames = list(NULL, names))
  keep <- counts[, "unsupported"] == 0
  counts <- counts[keep, , drop = FALSE]
  share <- function(col, of) ifelse(counts[, of] > 0, counts[, col] / counts[, of], NA_real_)
  out <- data.frame(agent = pairs$agent[keep], reading = pairs$reading[keep],
                    sites = as.integer(counts[, "sites"]), blocked = share("blocked", "sites"),
                    partly = share("partly", "sites"), allowed = share("allowed", "sites"),
                    html = as.integer(counts[, "html"]),
                    not_evaluated = as.integer(counts[, "not_evaluated"]),
                    stringsAsFactors = FALSE, row.names = NULL)
  if (published) {
    out$classed <- as.integer(counts[, "classed"])
    out$full <- share("full", "classed")
    out$partial <- share("partial", "classed")
    out$none <- share("none", "classed")
  }
  out
}

#' @rdname survey_summary
#' @export
summary.robots_survey <- function(object, ...) {
  survey_summary(object)
}

#' @rdname survey_summary
#' @export
plot.robots_survey <- function(x, ...) {
  s <- survey_summary(x)
  if (!nrow(s)) stop("The survey has no evaluated crawler to plot.", call. = FALSE)
  # Bars run from the top of the plot down, in the summary's order.
  s_rev <- s[rev(seq_len(nrow(s))), ]
  shares <- t(as.matrix(s_rev[c("blocked", "partly", "allowed")]))
  shares[is.na(shares)] <- 0
  labels <- paste0(s_rev$agent, " (", s_rev$reading, ")")
  gap <- c(0.2, ifelse(s_rev$reading[-1L] != s_rev$reading[-nrow(s_rev)], 1, 0.2))
  op <- graphics::par(mar = c(4, min(20, max(nchar(labels)) * 0.6 + 1), 4, 1))
  on.exit(graphics::par(op))
  colours <- c("#b2182b", "#f4a582", "#d1e5f0")
  graphics::barplot(shares, horiz = TRUE, names.arg = labels, las = 1, col = colours,
                    border = NA, space = gap, xlim = c(0, 1), xlab = "share of sites", ...)
  graphics::title("Which sites block which crawlers", line = 2.5)
  # The legend sits in the top margin, between the title and the bars.
  usr <- graphics::par("usr")
  graphics::legend(mean(usr[1:2]), usr[4], legend = c("blocked", "partly", "allowed"),
                   fill = colours, border = NA, horiz = TRUE, bty = "n", xpd = TRUE,
                   xjust = 0.5, yjust = 0, cex = 0.8)
  invisible(s)
}
