# Small helpers every part of the package uses, kept apart so that no file
# has to reach into another's for them.

`%||%` <- function(x, y) if (is.null(x)) y else x

# tolower() follows the locale and may touch bytes of a non-ASCII host;
# chartr() stops at bytes that are not text in the locale. Only the ASCII
# capitals are touched, byte by byte.
ascii_lower <- function(x) gsub("([A-Z]+)", "\\L\\1", x, perl = TRUE, useBytes = TRUE)

word_list <- function(x) {
  if (length(x) <= 1L) return(paste(x, collapse = ""))
  paste(paste(x[-length(x)], collapse = ", "), "and", x[length(x)])
}

# "\"a\", \"b\" and \"c\"".
quoted_list <- function(x) {
  words <- paste0("\"", x, "\"")
  if (length(words) == 1L) return(words)
  paste(paste(words[-length(words)], collapse = ", "), "and", words[length(words)])
}

