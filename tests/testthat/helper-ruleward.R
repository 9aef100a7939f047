# Routines are called through their registered symbol objects, as the
# package's own functions do (lookup by name is switched off).
call_routine <- function(name, ...) {
  .Call(get(paste0("_ruleward_ruleward_", name), envir = asNamespace("ruleward")), ...)
}

bytes <- function(...) as.raw(c(...))

expect_table <- function(x, names, n) {
  expect_type(x, "list")
  expect_named(x, names)
  expect_null(attr(x, "class"))
  expect_null(attr(x, "row.names"))
  for (column in names) expect_length(x[[column]], n)
}
