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
# the other, text columns made from their codes piece by piece: stacking
# the codes first would cost a second pass over every row.
survey_concat <- function(parts) {
  lapply(stats::setNames(nm = names(parts[[1L]])), function(col) {
    unlist(lapply(parts, function(p) {
      x <- p[[col]]
      if (is.list(x)) x$values[as.integer(x$code)] else x
    }), use.names = FALSE)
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
