# Argument checks. Each returns the checked value so callers can write
# `x <- check_string(x)`; messages name the argument as the caller wrote it.

arg_name <- function(arg) {
  if (is.character(arg)) arg else deparse(arg)
}

check_string <- function(x, arg = substitute(x)) {
  arg <- arg_name(arg)
  if (!is.character(x) || length(x) != 1L) {
    stop(sprintf("`%s` must be a single string, not %s.", arg, describe(x)), call. = FALSE)
  }
  if (is.na(x)) {
    stop(sprintf("`%s` must not be NA.", arg), call. = FALSE)
  }
  x
}

check_character <- function(x, arg = substitute(x), allow_na = TRUE) {
  arg <- arg_name(arg)
  if (!is.character(x)) {
    stop(sprintf("`%s` must be a character vector, not %s.", arg, describe(x)), call. = FALSE)
  }
  if (!allow_na && anyNA(x)) {
    stop(sprintf("`%s` must not contain NA.", arg), call. = FALSE)
  }
  x
}

check_flag <- function(x, arg = substitute(x)) {
  arg <- arg_name(arg)
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    stop(sprintf("`%s` must be TRUE or FALSE, not %s.", arg, describe(x)), call. = FALSE)
  }
  x
}

describe <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.factor(x)) return("a factor")
  type <- if (is.list(x)) "list" else typeof(x)
  if (length(x) == 1L && !is.list(x)) {
    return(sprintf("a %s of length 1", type))
  }
  sprintf("a %s vector of length %d", type, length(x))
}

# Turns a table-shaped list from a routine into a data frame without
# copying the columns.
as_table <- function(columns) {
  structure(columns, class = "data.frame", row.names = .set_row_names(length(columns[[1L]])))
}

# Durations and counts for the fetching functions.
check_seconds <- function(x, arg = substitute(x), zero = FALSE) {
  arg <- arg_name(arg)
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x < 0 || (!zero && x == 0)) {
    stop(sprintf("`%s` must be a %s number of seconds, not %s.", arg,
                 if (zero) "non-negative" else "positive", describe(x)), call. = FALSE)
  }
  as.double(x)
}

check_count <- function(x, arg = substitute(x)) {
  arg <- arg_name(arg)
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x < 1 || x != round(x)) {
    stop(sprintf("`%s` must be a whole number from 1 on, not %s.", arg, describe(x)),
         call. = FALSE)
  }
  as.integer(x)
}
