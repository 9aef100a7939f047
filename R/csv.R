# Text cells written to CSV files that a spreadsheet would take as a formula
# (starting with "=", "+", "-", "@", a tab or a carriage return) are written
# with a leading "'", and so is a cell that starts with "'" itself, so that
# reading back drops exactly one leading "'" from every cell that has one
# and gives the text that was written.
csv_safe <- function(x) {
  if (!is.character(x)) return(x)
  risky <- !is.na(x) & grepl("^['=+@\t\r-]", x, useBytes = TRUE)
  x[risky] <- paste0("'", x[risky])
  x
}

# The inverse of csv_safe() for a column read back from such a file.
csv_unsafe <- function(x) {
  if (!is.character(x)) return(x)
  quoted <- !is.na(x) & startsWith(x, "'")
  x[quoted] <- substring(x[quoted], 2L)
  x
}
