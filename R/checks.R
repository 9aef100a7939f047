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

# "1 line", "2,048 lines".
plural <- function(n, word) {
  sprintf("%s %s%s", format(n, big.mark = ","), word, if (n == 1) "" else "s")
}
# Called where one body or several bodies are expected (the shared input
# helper of the readings) to stop the silent mistake of a path or a URL
# taken as a one-line robots.txt, which allows every URL. An element is
# refused when it holds no line break and either starts with http:// or
# https:// or names an existing file (not a directory: "/" is a plausible
# one-line body). Elements with a line break and NA elements pass. Returns
# `x` invisibly.
check_not_path_or_url <- function(x, arg = substitute(x)) {
  arg <- arg_name(arg)
  if (!is.character(x)) return(invisible(x))
  one_line <- !is.na(x) & !has_line_break(x)
  at <- function(i) if (length(x) == 1L) sprintf("`%s`", arg) else sprintf("`%s[%d]`", arg, i)
  url <- which(one_line & looks_like_url(x))
  if (length(url)) {
    i <- url[1L]
    stop(sprintf(paste0("%s is a URL (%s), not a robots.txt body. Fetch the site's ",
                        "robots.txt with robots_fetch(), and pass its result."),
                 at(i), show_string(x[[i]])), call. = FALSE)
  }
  candidates <- which(one_line & nzchar(x))
  if (length(candidates)) {
    # A string that is no valid path for this system (odd bytes, too long)
    # cannot be a file.
    is_file <- vapply(x[candidates], function(p) {
      isTRUE(tryCatch(file.exists(p) && !dir.exists(p), error = function(e) FALSE,
                      warning = function(w) FALSE))
    }, logical(1), USE.NAMES = FALSE)
    if (any(is_file)) {
      i <- candidates[is_file][1L]
      stop(sprintf(paste0("%s is the path of a file (%s), not a robots.txt body. Read ",
                          "it with robots_read(), which keeps its bytes exactly, and pass ",
                          "the result."), at(i), show_string(x[[i]])), call. = FALSE)
    }
    # A file name that names no file here (run from another folder, a typo)
    # would be read as one line of rules that allows everything.
    named <- candidates[looks_like_file_name(x[candidates])]
    if (length(named)) {
      i <- named[1L]
      warning(sprintf(paste0("%s (%s) looks like a file name, but no such file exists ",
                             "(the working directory is %s): it was read as robots.txt ",
                             "rules. Give the file's path to robots_read(), or wrap text ",
                             "in I() to say it is a body."),
                      at(i), show_string(x[[i]]), show_string(getwd())), call. = FALSE)
    }
  }
  invisible(x)
}

# Called where several bodies are accepted, to refuse the lines of one file
# (readLines() output) given as if each line were a body: every line would
# be read as a robots.txt of its own and everything allowed. A character
# vector is refused when it has two or more elements, none holds a line
# break, and among them are both a User-agent line and an Allow or Disallow
# line (keys matched ignoring ASCII case and leading blanks). A set of real
# one-line bodies never looks like that: a lone rule line belongs to no
# group. Returns `x` invisibly.
check_not_lines <- function(x, arg = substitute(x)) {
  arg <- arg_name(arg)
  if (!is.character(x) || length(x) < 2L) return(invisible(x))
  known <- x[!is.na(x)]
  if (any(has_line_break(known))) return(invisible(x))
  key <- function(name) grepl(sprintf("^[ \t]*%s[ \t]*:", name), known, ignore.case = TRUE,
                              useBytes = TRUE)
  if (any(key("user-agent")) && any(key("(dis)?allow"))) {
    stop(sprintf(paste0(
      "`%s` looks like the lines of one robots.txt file (%d elements, none holding a ",
      "line break), which would be read as %d separate bodies. Pass one body: ",
      "robots_read(path) reads the file with its exact bytes; ",
      "paste(lines, collapse = \"\\n\") also works but loses a byte-order mark and the CR ",
      "of CR LF line ends."), arg, length(x), length(x)), call. = FALSE)
  }
  invisible(x)
}

has_line_break <- function(x) grepl("[\n\r]", x, useBytes = TRUE)

looks_like_url <- function(x) grepl("^[[:space:]]*https?://", x, ignore.case = TRUE, useBytes = TRUE)

# One word ending like a file name ("robots.txt", "sites/a/robots.txt",
# "C:\\robots.txt"): no blanks, no "key: value" colon, and a short
# extension. No robots.txt line looks like this.
looks_like_file_name <- function(x) {
  grepl("^([A-Za-z]:)?[^[:space:]:]*[^[:space:]:./\\\\]\\.[A-Za-z][A-Za-z0-9]{0,4}$", x,
        useBytes = TRUE)
}

