# ---- usage preferences in a survey -------------------------------------------
#
# Each survey row says what the site's file states, for the crawler, about
# using what it fetches at "/": one column per label the two vocabularies
# define (wide, so that a row stays one site, crawler and reading, the unit
# every share counts, and the Parquet parts stay one dataset that needs no
# join), the labels no vocabulary defines in one text column, the deciding
# usage lines, whether some other path the crawler may fetch is given other
# preferences, and a status.

# Whether a reading's survey rows carry usage preferences; the other
# readings' rows say "not_read".
survey_reads_usage <- function(reading) isTRUE(readings[[reading]]$usage)

# The usage columns a count of usage preferences reads.
survey_usage_counted <- c(survey_usage_labels$column, "usage_elsewhere", "usage_status")

# The usage columns of rows that have no answer: every label unknown to
# the survey, and the row's own status.
survey_usage_blank <- function(status) {
  n <- length(status)
  out <- lapply(survey_usage_empty(), function(v) rep(v[NA_integer_], n))
  out$usage_status <- status
  out
}

# The usage columns of one piece of distinct bodies, per (body, crawler),
# body-major, from the answers at "/" (`root`: status and allowed per
# (body, crawler)) and the bodies' compiled policies with their counts of
# usage lines. Most files have no usage line: only the bodies that have
# some are listed and asked, in one native call for all their crawlers and
# paths.
survey_usage <- function(bodies, agents, policies, root) {
  pointers <- policies$pointers
  k <- length(agents)
  n <- length(bodies) * k
  status <- root$status
  evaluated <- status == "evaluated"
  crawlable <- evaluated & root$allowed %in% TRUE
  out <- survey_usage_blank(ifelse(evaluated, ifelse(crawlable, "evaluated", "disallowed"),
                                   status))
  out$usage_other[evaluated] <- ""
  out$usage_lines[evaluated] <- ""
  out$usage_elsewhere[evaluated] <- FALSE
  with_lines <- which(policies$usage_lines > 0L)
  if (!length(with_lines)) return(out)
  lines <- lapply(pointers[with_lines], native_rep_policy_usage_lines)

  # The paths each such body's usage lines name, each made into a target
  # its own pattern matches ("*" matching nothing, a final "$" dropped),
  # after "/".
  targets <- lapply(lines, function(l) {
    unique(c("/", sub("\\$$", "", gsub("*", "", l$path[l$has_path], fixed = TRUE))))
  })
  per_body <- lengths(targets)
  # One row per (body, crawler, target), target varying fastest.
  row_body <- rep(with_lines, per_body * k)
  row_agent <- unlist(lapply(seq_along(with_lines), function(j) rep(seq_len(k), each = per_body[j])),
                      use.names = FALSE)
  row_target <- unlist(lapply(seq_along(with_lines), function(j) rep(targets[[j]], times = k)),
                       use.names = FALSE)
  row_cell <- (row_body - 1L) * k + row_agent
  at_root <- row_target == "/"
  # The verdicts at "/" are known; the other targets are asked.
  allowed <- crawlable[row_cell]
  other <- which(!at_root)
  if (length(other)) {
    v <- reading_rows("rep", bodies, row_body[other], agents[row_agent[other]],
                      row_target[other], rows_detail[["verdict"]], pointers)
    allowed[other] <- v$status == "evaluated" & v$allowed %in% TRUE
  }
  asked <- which(allowed)
  got <- usage_label_rows(bodies, row_body[asked], agents[row_agent[asked]], row_target[asked],
                          pointers, asked, length(row_body))
  # Each (vocabulary, label) as a number: odd for Content-Usage, even for
  # Content-Signal.
  labels <- unique(got$label)
  code <- match(got$label, labels) * 2L - (got$vocabulary == "content-usage")
  pref <- got$preference
  row <- got$row
  n_rows <- length(row_body)

  # A path the crawler may fetch says otherwise when one of its labels
  # differs from the same label at "/" (stated at one and not the other,
  # or with another answer), or when it states another number of labels.
  root_rows <- which(at_root)
  root_of <- root_rows[match(row_cell, row_cell[root_rows])]
  width <- 2 * length(labels)
  at <- match((root_of[row] - 1) * width + code, (row - 1) * width + code)
  there <- pref[at]
  differs <- is.na(pref) != is.na(there) | (!is.na(pref) & !is.na(there) & pref != there)
  n_stated <- tabulate(row[!is.na(pref)], n_rows)
  elsewhere <- !at_root & allowed &
    (tabulate(row[differs], n_rows) > 0L | n_stated != n_stated[root_of])
  cells <- row_cell[root_rows]
  cells <- cells[evaluated[cells]]
  out$usage_elsewhere[cells] <- tabulate(row_cell[elsewhere], n)[cells] > 0L

  # The preferences at "/" of the crawlers that may fetch it.
  mine <- row %in% root_rows[allowed[root_rows]]
  cell <- row_cell[row[mine]]
  defined <- match(survey_usage_labels$label, labels) * 2L -
    (survey_usage_labels$vocabulary == "content-usage")
  column <- match(code[mine], defined)
  preference <- pref[mine]
  for (j in seq_along(defined)) {
    here <- which(column == j)
    out[[survey_usage_labels$column[j]]][cell[here]] <- preference[here]
  }
  extra <- which(is.na(column) & !is.na(preference))
  if (length(extra)) {
    text <- survey_paste_by(cell[extra], paste0(got$vocabulary[mine][extra], " ",
                                                got$label[mine][extra], "=", preference[extra]),
                            ", ")
    out$usage_other[text$group] <- text$text
  }
  # The distinct deciding lines of each cell, ascending.
  line <- got$line[mine]
  decided <- which(!is.na(line))
  if (length(decided)) {
    key <- as.double(cell[decided]) * (max(line[decided]) + 1) + line[decided]
    keep <- decided[!duplicated(key)]
    keep <- keep[order(cell[keep], line[keep])]
    text <- survey_paste_by(cell[keep], as.character(line[keep]), " ")
    out$usage_lines[text$group] <- text$text
  }
  out
}

# The texts of each group pasted together, for groups given in runs (each
# group's texts next to each other): one paste per rank within a group
# rather than one call per group.
survey_paste_by <- function(group, text, sep) {
  first <- match(group, group)
  rank <- seq_along(group) - first
  starts <- which(rank == 0L)
  out <- text[starts]
  slot <- match(first, starts)
  for (j in seq_len(max(rank))) {
    at <- which(rank == j)
    out[slot[at]] <- paste(out[slot[at]], text[at], sep = sep)
  }
  list(group = group[starts], text = out)
}
