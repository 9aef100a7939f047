# The REP reading (RFC 9309, as the package's own engine reads it), all of
# it: how verdict tables show it, what it is asked with, its rows routine,
# its explanations, its sitemaps, delays and diagnostics and their words,
# and how its bodies are prepared. readings.R lists the readings and loops
# over them; the fields are described there.
reading_rep <- list(
  title = "REP reading", agent = "*", input = "url",
  columns = c("rule_type", "decided_by"),
  # The bodies a question compiled already are handed to the rows routine
  # as they are; the others it compiles itself.
  policies = function(compiled) {
    lapply(compiled, function(p) if (is.null(p)) NULL else rep_policy_pointer(p))
  },
  # Each body compiled once, so that the parse that compiles it also gives
  # the count of lines it repaired and of its usage lines (most files have
  # none, and then nothing more is asked of them about usage).
  prepare = function(bodies) native_rep_survey_compile(bodies),
  # Crawler names that read the same groups of a body get the same answers
  # about it: per body (a column), the first name that reads its groups.
  same_answers = function(prepared, agents) {
    native_rep_policy_selections(prepared$pointers, agents)
  },
  survey_rows = NULL,
  explain = function(...) rep_explain(...),
  explanations = function(q, agent) rep_explanations(q, agent),
  sitemaps = function(bytes) {
    r <- rep_info_data(bytes, "*")
    r <- r[r$type == "sitemap", ]
    list(line = r$line, url = r$value)
  },
  delays = function(bytes, agent) {
    # Every Crawl-delay line, as the other readings list theirs. The REP
    # reading has no rule for Crawl-delay: the delays shown as applying
    # are those of the groups its verdicts come from; the others stand in
    # other crawlers' groups.
    d <- rep_directives(bytes)
    d <- d[d$type == "unknown" & ascii_lower(d$key) == "crawl-delay", ]
    r <- rep_info_data(bytes, agent)
    r <- r[r$type == "crawl-delay", ]
    scope <- r$scope[match(d$line, r$line)]
    scope[is.na(scope)] <- "other_group"
    list(line = d$line, value = d$value, seconds = suppressWarnings(as.numeric(d$value)),
         applies = scope %in% c("specific", "global"), status = scope)
  },
  problems = function(bytes) rep_diagnostics(bytes),
  unused_field = NULL,
  usage = TRUE,
  # A body asked several questions at once (see prepared_body()): compiled,
  # listed and accounted for in one parse, the listings kept with the
  # policy.
  prepare_body = function(robots, bytes) rep_prepare(robots, bytes),
  rows_prepared = function(p) rep_policy_pointer(p),
  explain_prepared = function(body, url, agent) rep_explain(body$prepared$rep, url, agent),
  info_prepared = function(p) NULL,
  problems_prepared = function(body) {
    rep_diagnostics(body$prepared$rep, function(r) prepared_problems(body, r))
  },
  words = NULL, bom_codes = character()
)

# What the REP reading finds in a body, in words for the file's owner: the
# lines its parser repaired, and the rules, sitemaps and fields that do not
# do what they seem to; and, once for the file, bytes that are not UTF-8
# (RFC 9309 files are UTF-8; the other readings read the same bytes).
#
# `robots` is the body's bytes or its compiled policy (whose listings are
# then read once); `problems_of(reading)` gives another reading's findings
# about the same body, for a caller that has them already.
rep_diagnostics <- function(robots, problems_of = function(r) readings[[r]]$problems(bytes)) {
  policy <- rep_compile(robots)
  bytes <- policy$bytes
  v <- rep_policy_part(policy, "validation", native_rep_validation_raw)
  dir <- rep_body_directives(policy)
  words <- rep_diagnostic_words
  line <- integer()
  column <- integer()
  code <- character()
  severity <- character()
  message <- character()
  add <- function(at, id, level, text, col = 1L) {
    line <<- c(line, at)
    column <<- c(column, rep_len(col, length(at)))
    code <<- c(code, rep(id, length(at)))
    severity <<- c(severity, rep(level, length(at)))
    message <<- c(message, rep_len(text, length(at)))
  }
  if (has_bom(bytes)) add(1L, "bom", "note", words[["bom"]])
  bad <- first_non_utf8(bytes)
  if (!is.null(bad)) {
    add(bad$line, "not_utf8", "warning", sprintf(words[["not_utf8"]], bad$byte), bad$column)
  }
  for (flag in c("is_typo", "missing_colon", "line_too_long")) {
    add(v$line[v[[flag]]], flag, "repaired", words[[flag]])
  }
  rules <- dir$type %in% c("allow", "disallow") & nzchar(dir$value)
  star <- rules & startsWith(dir$value, "*")
  other <- rules & !startsWith(dir$value, "/") & !star
  add(dir$line[star], "rule_star_start", "warning",
      sprintf(words[["rule_star_start"]], dir$value[star]))
  add(dir$line[other], "rule_no_slash", "warning",
      sprintf(words[["rule_no_slash"]], dir$value[other]))
  relative <- dir$type == "sitemap" & nzchar(dir$value) &
    !grepl("^[A-Za-z][A-Za-z0-9+.-]*://", dir$value)
  add(dir$line[relative], "sitemap_relative", "warning",
      sprintf(words[["sitemap_relative"]], dir$value[relative]))
  # A field no reading uses: unknown to the REP parser, and reported as a
  # field it does not use by every other reading.
  unknown <- dir$type == "unknown" & !(ascii_lower(dir$key) %in% usage_keys)
  if (any(unknown)) {
    others <- Filter(function(r) !is.null(readings[[r]]$unused_field), reading_names)
    skipped <- Reduce(intersect, lapply(others, function(r) {
      d <- problems_of(r)
      d$line[d$code == readings[[r]]$unused_field]
    }))
    at <- unknown & dir$line %in% skipped & !(has_bom(bytes) & dir$line == 1L)
    add(dir$line[at], "unused_field", "warning", sprintf(words[["unused_field"]], dir$key[at]))
  }
  # A crawler's own group leaves the `*` rules behind: the commonest trap of
  # a draft that names one crawler.
  star <- rep_star_diagnostics(policy)
  add(star$line, "star_rules_dropped", "warning", star$message)
  u <- usage_diagnostics(policy)
  add(u$line, u$code, u$severity, u$message)
  keep <- order(line, seq_along(line))
  list(line = line[keep], column = column[keep], code = code[keep], severity = severity[keep],
       message = message[keep])
}

# The REP reading's findings in words, keyed by their codes.
rep_diagnostic_words <- c(
  bom = paste0("the file begins with a byte-order mark (the bytes EF BB BF): this reading ",
               "skips it"),
  not_utf8 = paste0("the file is not UTF-8 from here on (the byte %s; saved as Windows-1252 or ",
                    "Latin-1, perhaps): robots.txt files are UTF-8, so crawlers may read these ",
                    "bytes otherwise than meant; save the file as UTF-8"),
  is_typo = "a misspelt field name: read as the directive it resembles",
  missing_colon = "no colon: the line is split at the first blank after the field name",
  line_too_long = "longer than the parser reads (16,663 bytes): the rest of the line is cut",
  rule_star_start = paste0("the rule begins with \"*\", not \"/\": this reading matches it ",
                           "as written, but the Bing reading leaves it out; write \"/%s\""),
  rule_no_slash = paste0("the rule begins with neither \"/\" nor \"*\": every path begins ",
                         "with \"/\", so it never matches; write \"/%s\""),
  sitemap_relative = paste0("a sitemap must be named by a full URL (https://...): crawlers ",
                            "cannot use \"%s\""),
  unused_field = "no reading uses the field \"%s\": crawlers skip this line",
  usage_unparsable = paste0("the preference \"%s\" is not a Structured Fields dictionary ",
                            "(lower-case keys, key=value members separated by commas): every ",
                            "label of this line reads as unknown"),
  usage_unknown_label = paste0("the label \"%s\" is not one %s defines (%s): it is kept, but ",
                               "crawlers that know only those labels ignore it"),
  usage_outside_group = paste0("this preference stands before the first User-agent line: it ",
                               "applies to no crawler"),
  usage_path_disallowed = paste0("this preference is for \"%s\", which this group disallows: ",
                                 "a preference applies only to what may be fetched")
)

# The keys of the usage lines the REP reading reads (see rep_usage()),
# lower-cased.
usage_keys <- c("content-usage", "content-signal")

# The REP reading's findings about its Content-Usage and Content-Signal
# lines: a preference that does not parse, labels outside the vocabulary, a
# line in no group, and a line on a path its own group disallows (for every
# crawler the group names), which can never apply.
usage_diagnostics <- function(robots) {
  words <- rep_diagnostic_words
  policy <- rep_policy_pointer(rep_compile(robots))
  u <- native_rep_policy_usage_lines(policy)
  line <- integer()
  code <- character()
  message <- character()
  severity <- character()
  add <- function(at, id, level, text) {
    line <<- c(line, at)
    code <<- c(code, rep(id, length(at)))
    severity <<- c(severity, rep(level, length(at)))
    message <<- c(message, rep_len(text, length(at)))
  }
  if (!length(u$line)) return(list(line = line, code = code, severity = severity,
                                   message = message))
  bad <- !u$parsed
  add(u$line[bad], "usage_unparsable", "warning", sprintf(words[["usage_unparsable"]],
                                                          u$preference[bad]))
  m <- u$members
  defined <- u$labels
  known <- paste(m$vocabulary, m$label) %in% paste(defined$vocabulary, defined$label)
  vocab_labels <- vapply(m$vocabulary[!known], function(v) {
    paste(defined$label[defined$vocabulary == v], collapse = ", ")
  }, "")
  add(m$line[!known], "usage_unknown_label", "note",
      sprintf(words[["usage_unknown_label"]], m$label[!known],
              ifelse(m$vocabulary[!known] == "content-usage", "Content-Usage", "Content-Signal"),
              vocab_labels))
  outside <- is.na(u$group)
  add(u$line[outside], "usage_outside_group", "warning", words[["usage_outside_group"]])
  # The path's literal start stands for every path the line covers.
  literal <- sub("[*$].*$", "", u$path)
  for (i in which(!outside)) {
    agents <- u$agents$name[u$agents$line == u$line[[i]]]
    verdict <- native_rep_policy_query(policy, rep(literal[[i]], length(agents)), agents)
    if (length(agents) && !any(verdict$allowed)) {
      add(u$line[[i]], "usage_path_disallowed", "warning",
          sprintf(words[["usage_path_disallowed"]], u$path[[i]]))
    }
  }
  list(line = line, code = code, severity = severity, message = message)
}

has_bom <- function(bytes) {
  length(bytes) >= 3L && identical(bytes[1:3], as.raw(c(0xef, 0xbb, 0xbf)))
}

# Where a body stops being UTF-8: the first byte that does not begin a
# well-formed character, as `line` and `column` (bytes, from 1) in the REP
# reading's lines (ended by LF, CR or CR LF; the byte-order mark is no part
# of line 1), and `byte` (its hex digits); NULL for a body that is UTF-8.
first_non_utf8 <- function(bytes) {
  b <- bytes
  b[b == as.raw(0L)] <- as.raw(0x20)  # NUL is UTF-8, and no string holds one
  if (!length(b) || validUTF8(rawToChar(b))) return(NULL)
  # The first LF-ended piece that is not UTF-8, then the byte in it.
  ends <- which(b == as.raw(0x0a))
  from <- c(1L, ends + 1L)
  to <- c(ends, length(b))
  keep <- from <= to
  from <- from[keep]
  to <- to[keep]
  k <- which(!vapply(seq_along(from), function(i) validUTF8(rawToChar(b[from[i]:to[i]])), NA))[1L]
  at <- from[k]
  while (at <= to[k]) {
    lead <- as.integer(b[at])
    size <- if (lead < 0x80) 1L else if (lead >= 0xc2 && lead <= 0xdf) 2L else
      if (lead >= 0xe0 && lead <= 0xef) 3L else if (lead >= 0xf0 && lead <= 0xf4) 4L else 0L
    if (size == 0L || at + size - 1L > to[k] ||
        !validUTF8(rawToChar(b[at:(at + size - 1L)]))) break
    at <- at + size
  }
  before <- b[seq_len(at - 1L)]
  breaks <- which(before == as.raw(0x0a) |
                    (before == as.raw(0x0d) & c(before[-1L], b[at]) != as.raw(0x0a)))
  start <- if (length(breaks)) breaks[length(breaks)] + 1L else if (has_bom(bytes)) 4L else 1L
  list(line = length(breaks) + 1L, column = at - start + 1L,
       byte = sprintf("%02X", as.integer(b[at])))
}
