#' Compare surveys of several crawls
#'
#' `survey_trend()` puts the summaries of several surveys (one per crawl,
#' in the order of time) in one table: per crawl, crawler and reading, how
#' many sites had a usable robots.txt and how many of them, and which
#' share, block the crawler fully, partly or not at all, with 95%
#' intervals; `plot()` draws the full share over the crawls.
#' `survey_changes()` lists the sites whose answer for a crawler changed
#' between two surveys, with both answers.
#'
#' Each survey is counted as [survey_summary()] counts it, with the same
#' denominator (sites whose robots.txt was read), so the shares of two
#' crawls compare sites by their own rules, never by fetch failures, which
#' are counted beside. A crawl's rows are the ones its own summary gives,
#' whatever the other crawls are: surveys asked another question (other
#' crawlers, probe paths or readings) are refused, naming the two crawls
#' and what differs, and so, by default, are surveys made one with
#' `published = TRUE` and one without. `by = "access"` counts every crawl
#' by its probe paths, which every survey has.
#'
#' @param surveys A named list of surveys, one per crawl, in the order of
#'   time: `robots_survey` data frames, `robots_survey_output` handles or
#'   directories surveys were written to (only the columns the counts need
#'   are read from disk). The names become the column `crawl`.
#' @param by `"disallow"` (the published method) or `"access"` (the probe
#'   paths): which classes to count and compare (see [survey_summary()]),
#'   or, for `survey_trend()`, `"usage"`: the usage preferences (sites that
#'   may be crawled but say `n`, say `y`, state nothing or state something
#'   unknown, per crawler and label);
#'   `NULL` takes the method of the surveys, which must all have used the
#'   same one: `"disallow"` when every survey was made with
#'   `published = TRUE`, `"access"` when none was.
#' @param digits Decimal places of the shares; `NULL` keeps them unrounded.
#' @param before,after Two surveys (data frames, handles or directories),
#'   the earlier first.
#' @return `survey_trend()`: a data frame of class `robots_survey_trend`,
#'   the column `crawl` (a factor whose levels are the crawls in the order
#'   given) followed by the columns of [survey_summary()]: `agent`,
#'   `reading`, `sites`, `full`, `partial`, `none`, the shares with their
#'   intervals, `html`, `allow_all`, `disallow_all` and `not_evaluated`.
#'
#'   `survey_changes()`: a data frame with one row per site, crawler and
#'   reading surveyed in both whose class differs (a class that could not
#'   be had, `NA`, differs from every class), in the order of the sites in
#'   `after`, and the columns `site`, `agent`, `reading`, `before` and
#'   `after` (the classes: `"full"`, `"partial"`, `"none"` by the published
#'   method, or the `access` words), and `before_status` and
#'   `after_status`. Sites surveyed in only one of the two are left out
#'   (crawls capture different sites); a site with several rows in one
#'   survey (captured in two archive files) is compared by its first.
#'
#'   With `by = "usage"`, the column `crawl` followed by the columns of
#'   `survey_summary(by = "usage")`.
#'
#'   `plot()` draws one panel per reading: the share of sites fully
#'   blocking each crawler, crawl by crawl, with its 95% interval and the
#'   number of sites under each crawl; with `by = "usage"`, one panel per
#'   label: the share of sites that may be crawled but say `n`. It returns
#'   the trend invisibly.
#' @seealso [robots_survey()], [survey_summary()]
#' @export
#' @examples
#' warc <- system.file("extdata", "sample.warc.gz", package = "ruleward")
#' agents <- c("otherbot", "GPTBot", "CCBot")
#' crawl_a <- robots_survey(warc, agent = agents, readings = "rep", published = TRUE)
#'
#' # A later crawl, in which one site now disallows GPTBot everywhere:
#' sites <- robots_read_warc(warc)
#' sites[["https://shop.example"]]$bytes <- charToRaw("User-agent: GPTBot\nDisallow: /\n")
#' crawl_b <- robots_survey(sites, agent = agents, readings = "rep", published = TRUE)
#'
#' trend <- survey_trend(list(`2025-13` = crawl_a, `2025-26` = crawl_b))
#' trend[c("crawl", "agent", "sites", "full", "full_share", "full_low", "full_high")]
#' plot(trend)
#' survey_changes(crawl_a, crawl_b)
#'
#' # Crawlable but not for training, crawl by crawl: in the later crawl one
#' # more site says so.
#' sites[["https://shop.example"]]$bytes <- charToRaw(
#'   "User-agent: *\nAllow: /\nContent-Usage: train-ai=n\n")
#' crawl_c <- robots_survey(sites, agent = agents, readings = "rep", published = TRUE)
#' usage <- survey_trend(list(`2025-13` = crawl_a, `2025-26` = crawl_c), by = "usage")
#' usage[usage$label == "train-ai", c("crawl", "agent", "sites", "crawlable", "says_n",
#'                                    "says_n_share")]
#' plot(usage)
survey_trend <- function(surveys, by = NULL, digits = 3) {
  if (!is.list(surveys) || is.data.frame(surveys) || inherits(surveys, "robots_survey_output") ||
      !length(surveys)) {
    stop(sprintf(paste0("`surveys` must be a named list of surveys, one per crawl, not %s: ",
                        "write list(crawl_a = s1, crawl_b = s2)."), describe(surveys)),
         call. = FALSE)
  }
  crawls <- names(surveys)
  if (is.null(crawls) || anyNA(crawls) || any(!nzchar(crawls)) || anyDuplicated(crawls)) {
    stop(paste0("`surveys` must have a distinct name for every survey: the names are the ",
                "crawls, as in list(crawl_a = s1, crawl_b = s2)."), call. = FALSE)
  }
  digits <- survey_check_digits(digits)
  if (!is.null(by)) by <- check_choice(by, survey_by, "by")
  rows <- lapply(seq_along(surveys), function(k) {
    survey_as_rows(surveys[[k]], sprintf("surveys$`%s`", crawls[k]), by = by)
  })
  asked_by <- by
  if (is.null(by)) {
    by <- if (all(vapply(rows, function(r) "disallow" %in% names(r), NA))) "disallow" else
      "access"
  }
  tables <- lapply(seq_along(rows), function(k) {
    survey_check_by(by, rows[[k]], sprintf("surveys$`%s`", crawls[k]))
    counts <- survey_counts(rows[[k]], by, digits)
    cbind(crawl = rep(crawls[k], nrow(counts)), counts, stringsAsFactors = FALSE)
  })
  survey_check_same_question(surveys, rows, crawls, method_counts = is.null(asked_by))
  out <- do.call(rbind, tables)
  out$crawl <- factor(out$crawl, levels = crawls)
  rownames(out) <- NULL
  attr(out, "by") <- by
  class(out) <- c("robots_survey_trend", "data.frame")
  out
}

# What a survey asked, as far as its table or folder records it: the
# crawlers, the probe paths (NULL where a table lost them), the readings
# and whether it used the published method.
survey_asked <- function(x, rows) {
  if (inherits(x, "robots_survey_output") || survey_is_dir(x)) {
    q <- survey_meta_read(if (is.character(x)) x else x$dir, "surveys")$question
    return(list(agent = q$agent, urls = q$urls, readings = q$readings,
                published = isTRUE(q$published)))
  }
  list(agent = attr(x, "agent") %||% unique(rows$agent), urls = attr(x, "urls"),
       readings = attr(x, "readings") %||% unique(rows$reading),
       published = "disallow" %in% names(rows))
}

# Crawls are compared only when each was asked the same question: counted
# together, the crawls of another question or method would change each
# other's numbers (the method would fall back to what all of them have).
# `method_counts`: whether a difference of method matters (it does not
# when the caller chose the classes every survey has).
survey_check_same_question <- function(surveys, rows, crawls, method_counts) {
  asked <- lapply(seq_along(surveys), function(k) survey_asked(surveys[[k]], rows[[k]]))
  fields <- c("agent", "urls", "readings", if (method_counts) "published")
  first <- asked[[1L]]
  for (k in seq_along(asked)[-1L]) {
    differ <- Filter(function(field) {
      !is.null(first[[field]]) && !is.null(asked[[k]][[field]]) &&
        !identical(first[[field]], asked[[k]][[field]])
    }, fields)
    if (!length(differ)) next
    parts <- vapply(differ, function(field) {
      sprintf("%s: %s in `%s`, %s in `%s`", survey_question_labels[[field]],
              survey_shown(first[[field]]), crawls[1L], survey_shown(asked[[k]][[field]]),
              crawls[k])
    }, "")
    hint <- if (identical(differ, "published")) {
      paste0(" Give `by = \"access\"` to count every crawl by its probe paths, or survey ",
             "both crawls with the same `published`.")
    } else {
      " Survey every crawl with the same question."
    }
    stop(sprintf(paste0("`surveys`: the crawls `%s` and `%s` were not asked the same question, ",
                        "so their numbers would not compare (%s).%s"), crawls[1L], crawls[k],
                 paste(parts, collapse = "; "), hint), call. = FALSE)
  }
  invisible()
}

#' @rdname survey_trend
#' @export
survey_changes <- function(before, after, by = NULL) {
  need <- c("site", "agent", "reading", "status")
  a <- survey_as_rows(before, "before", need)
  b <- survey_as_rows(after, "after", need)
  if (is.null(by)) {
    by <- if ("disallow" %in% names(a) && "disallow" %in% names(b)) "disallow" else "access"
  }
  by <- check_choice(by, names(survey_classes), "by")
  survey_check_by(by, a, "before")
  survey_check_by(by, b, "after")
  key <- function(x) paste(x$site, x$agent, x$reading, sep = "\r")
  a <- a[a$status != "unsupported_crawler", , drop = FALSE]
  b <- b[b$status != "unsupported_crawler", , drop = FALSE]
  at <- match(key(b), key(a))
  first <- !duplicated(key(b))
  both <- which(first & !is.na(at))
  was <- a[[by]][at[both]]
  now <- b[[by]][both]
  changed <- both[!((is.na(was) & is.na(now)) | (!is.na(was) & !is.na(now) & was == now))]
  out <- data.frame(site = b$site[changed], agent = b$agent[changed],
                    reading = b$reading[changed], before = a[[by]][at[changed]],
                    after = b[[by]][changed], before_status = a$status[at[changed]],
                    after_status = b$status[changed], stringsAsFactors = FALSE)
  attr(out, "by") <- by
  out
}

#' @rdname survey_trend
#' @param x A `robots_survey_trend` from `survey_trend()`.
#' @param ... Passed on to [graphics::plot()].
#' @export
plot.robots_survey_trend <- function(x, ...) {
  if (!nrow(x)) stop("`x` has no evaluated crawler to plot.", call. = FALSE)
  if (identical(attr(x, "by"), "usage")) {
    # One panel per label: the sites that may be crawled but say n.
    panel <- paste(x$label, sprintf("(%s)", sub("^content-", "", x$vocabulary)))
    return(survey_trend_panels(x, panel, "says_n", "share crawlable but saying n",
                               paste0("Sites that may be crawled at / but say n, by crawl ",
                                      "(95% intervals)"), ...))
  }
  survey_trend_panels(x, x$reading, "full", "share of sites fully blocking",
                      if (attr(x, "by") %in% "disallow") {
                        "Sites fully disallowing each crawler, by crawl (published method, 95% intervals)"
                      } else {
                        "Sites blocking each crawler at every probe path, by crawl (95% intervals)"
                      }, ...)
}

# Panels of a trend, one per value of `panel` (in the order met): the
# share `<share>_share` of each crawler, crawl by crawl, with its interval
# and the number of sites under each crawl.
survey_trend_panels <- function(x, panel, share, ylab, title, ...) {
  crawls <- levels(x$crawl)
  panels <- unique(panel)
  agents <- unique(x$agent)
  colours <- grDevices::hcl.colors(max(3L, length(agents)), "Dark 3")[seq_along(agents)]
  # Side by side, or in a grid when there are many.
  op <- graphics::par(mfrow = if (length(panels) <= 3L) c(1L, length(panels)) else
    rev(grDevices::n2mfrow(length(panels))), mar = c(6, 4, 3, 1), oma = c(0, 0, 2, 0))
  on.exit(graphics::par(op))
  step <- seq_along(crawls)
  # Crawlers side by side at each crawl, so their intervals do not overlap.
  nudge <- (seq_along(agents) - (length(agents) + 1) / 2) * min(0.08, 0.4 / length(agents))
  for (p in panels) {
    r <- x[panel == p, , drop = FALSE]
    graphics::plot(NA, xlim = c(0.6, length(crawls) + 0.4), ylim = c(0, 1), xaxt = "n",
                   xlab = "", ylab = ylab, main = p, ...)
    n <- vapply(crawls, function(crawl) {
      sites <- range(r$sites[r$crawl == crawl])
      if (!is.finite(sites[1L])) return("n = 0")
      text <- format(sites, big.mark = ",", trim = TRUE)
      if (sites[1L] == sites[2L]) paste("n =", text[1L]) else paste0("n = ", text[1L], "-", text[2L])
    }, "")
    graphics::axis(1, at = step, labels = crawls, las = 1)
    graphics::mtext(n, side = 1, line = 2.5, at = step, cex = 0.75)
    for (k in seq_along(agents)) {
      a <- r[r$agent == agents[k], , drop = FALSE]
      if (!nrow(a)) next
      at <- match(as.character(a$crawl), crawls) + nudge[k]
      graphics::segments(at, a[[paste0(share, "_low")]], at, a[[paste0(share, "_high")]],
                         col = colours[k])
      graphics::lines(at, a[[paste0(share, "_share")]], col = colours[k], type = "b", pch = 19)
    }
  }
  graphics::legend("topleft", legend = agents, col = colours, pch = 19, lty = 1, bty = "n",
                   cex = 0.8)
  graphics::mtext(title, outer = TRUE, cex = 1)
  invisible(x)
}
