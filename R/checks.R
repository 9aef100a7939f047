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
  # The name is worked out only for the message: deparse() costs more than
  # a one-URL verdict.
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    stop(sprintf("`%s` must be TRUE or FALSE, not %s.", arg_name(arg), describe(x)), call. = FALSE)
  }
  x
}

describe <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.factor(x)) return("a factor")
  if (is.list(x)) return(sprintf("a list of length %d", length(x)))
  type <- typeof(x)
  article <- if (type == "integer") "an" else "a"
  if (length(x) == 1L) return(sprintf("%s %s of length 1", article, type))
  sprintf("%s %s vector of length %d", article, type, length(x))
}

# One of a few words. The default of a `c("a", "b")` argument means its
# first word, as with match.arg(), whose own messages do not name the
# argument.
check_choice <- function(x, choices, arg = substitute(x)) {
  arg <- arg_name(arg)
  if (identical(x, choices)) return(choices[[1L]])
  if (!is.character(x) || length(x) != 1L || is.na(x) || !(x %in% choices)) {
    words <- paste0("\"", choices, "\"")
    stop(sprintf("`%s` must be one of %s or %s, not %s.", arg,
                 paste(words[-length(words)], collapse = ", "), words[length(words)],
                 if (is.character(x) && length(x) == 1L && !is.na(x)) {
                   show_string(x)
                 } else {
                   describe(x)
                 }), call. = FALSE)
  }
  x
}

# A string as a message shows it: quoted and escaped, so bytes that are not
# text (and strings marked "bytes") print rather than stop sprintf(); cut
# after `max` bytes, so a whole body given as a path does not fill the
# message.
show_string <- function(x, max = 80L) {
  bytes <- charToRaw(x)
  if (length(bytes) <= max) return(encodeString(x, quote = "\""))
  head <- rawToChar(bytes[seq_len(max)])
  Encoding(head) <- if (Encoding(x) == "unknown") "bytes" else Encoding(x)
  paste0(encodeString(head, quote = "\""), "...")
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

# The byte cap of every source of bodies (text, files, folders,
# connections, fetches, archives, surveys): one rule, a whole number of
# bytes from 1 on or Inf, so that a cap accepted by one function is
# accepted by all and means the same there.
check_max_bytes <- function(x, arg = "max_bytes") {
  if (!is.numeric(x) || is.object(x) || length(x) != 1L || is.na(x) || x < 1 ||
      (is.finite(x) && x != floor(x))) {
    stop(sprintf("`%s` must be a whole number of bytes (1 or more) or Inf, not %s.", arg,
                 describe(x)), call. = FALSE)
  }
  as.double(x)
}

# "1 line", "2,048 lines".
plural <- function(n, word) {
  sprintf("%s %s%s", format(n, big.mark = ","), word, if (n == 1) "" else "s")
}
