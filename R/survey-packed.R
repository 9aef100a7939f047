# A survey's rows as they travel between workers and the main process: text
# columns packed as codes into their distinct values, cut without making
# every string, and the site, crawler and reading columns put in front.

# The site, crawler and reading columns in front of a chunk's rows.
survey_label <- function(columns, site, question) {
  n_agents <- length(question$agents)
  n_readings <- length(question$readings)
  n_sites <- length(site)
  c(list(site = rep(as.character(site), each = n_agents * n_readings),
         agent = rep(rep(question$agents, each = n_readings), times = n_sites),
         reading = rep(question$readings, times = n_sites * n_agents)),
    columns)[c(survey_columns, if (question$published) survey_published_columns)]
}

# Chunks that carry their own site, crawler and reading columns, one after
# the other. A text column that came packed stays codes into one set of
# values, a character vector whose strings are written out only when
# something asks for them (native_repeated_strings()): a file's rows are
# millions, and strings by the million are what R's memory manager walks
# on every full collection.
survey_concat <- function(parts) {
  lapply(stats::setNames(nm = names(parts[[1L]])), function(col) {
    pieces <- lapply(parts, `[[`, col)
    packed <- vapply(pieces, is.list, NA)
    if (!any(packed)) return(unlist(pieces, use.names = FALSE))
    pieces[!packed] <- lapply(pieces[!packed], function(x) {
      values <- unique(x)
      list(code = match(x, values), values = values)
    })
    # One match for all pieces: a site column has as many values as rows,
    # and matching each piece against them all would cost pieces x rows.
    each <- lapply(pieces, `[[`, "values")
    every <- unlist(each, use.names = FALSE)
    values <- unique(every)
    at <- match(every, values) - 1L
    offset <- as.integer(cumsum(c(0L, lengths(each)))[seq_along(pieces)])
    code <- native_codes_join(lapply(pieces, `[[`, "code"), at, offset)
    native_repeated_strings(values, code)
  })
}

# Rows `at` of columns packed or not.
survey_rows_at <- function(columns, at) {
  lapply(columns, function(x) if (is.list(x)) list(code = x$code[at], values = x$values) else x[at])
}

# A chunk's rows travel back with each text column as its distinct values
# and a code per row: a few verdict, status and path words repeat over
# thousands of rows, and R writes every string of a character vector out in
# full.
survey_pack <- function(columns) {
  lapply(columns, function(x) {
    if (!is.character(x)) return(x)
    values <- unique(x)
    code <- match(x, values)
    # A byte per row where the distinct values are few, as they mostly are.
    if (length(values) < 256L) code <- as.raw(code)
    list(code = code, values = values)
  })
}
