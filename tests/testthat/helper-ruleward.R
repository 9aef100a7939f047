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

# Bytes as the batch routines take them: a list of raw vectors.
raw_of <- function(...) lapply(c(...), charToRaw)

# The stops both batch routines share, in their order: the row shape, every
# body (used or not) before any row, then per row the body index and the
# target. `batch` calls the routine, `agent` is a supported name and
# `shape_message` the routine's shape error.
expect_batch_stops <- function(batch, agent, shape_message) {
  body <- raw_of("User-agent: *\n")
  shape <- paste0("^", shape_message, "$")
  expect_error(batch(list("not raw"), 1:2, agent, raw_of("/")), shape)
  expect_error(batch(body, 1L, c(agent, agent), raw_of("/")), shape)
  expect_error(batch(body, 1L, agent, raw_of("/", "/")), shape)
  expect_error(batch(c(body, list("x")), 99L, agent, raw_of("/")), "^expected a raw vector$")
  expect_error(batch(list(), 1L, agent, raw_of("/")), "^body index out of range$")
  for (k in c(0L, -1L, NA_integer_, 2L)) {
    expect_error(batch(body, k, agent, raw_of("/")), "^body index out of range$")
  }
  expect_error(batch(body, 1L, agent, list("/")), "^expected a raw vector$")
  # The first bad row stops the call, whichever check it fails.
  expect_error(batch(body, c(2L, 1L), c(agent, agent), list(charToRaw("/"), "/")),
               "^body index out of range$")
  expect_error(batch(body, c(1L, 2L), c(agent, agent), list("/", charToRaw("/"))),
               "^expected a raw vector$")
  # Wrong R types: the last wrong argument is reported.
  expect_error(batch(body, c(1, 2), agent, raw_of("/")),
               "Invalid input type, expected 'integer' actual 'double'", fixed = TRUE)
  expect_error(batch("x", 1L, 1L, "/"),
               "Invalid input type, expected 'list' actual 'character'", fixed = TRUE)
  expect_error(batch("x", 1L, 1L, list()),
               "Invalid input type, expected 'character' actual 'integer'", fixed = TRUE)
  expect_error(batch("x", 1L, agent, list()),
               "Invalid input type, expected 'list' actual 'character'", fixed = TRUE)
}

# The shape both batch routines share: the named columns of the row count
# plus "n_parse_calls", the number of bodies (parsed even without rows).
expect_batch_shape <- function(batch, agent, columns, types) {
  bodies <- raw_of("User-agent: *\nDisallow: /a\n", "")
  out <- batch(bodies, integer(), character(), list())
  expect_named(out, c(columns, "n_parse_calls"))
  expect_table(out[columns], columns, 0L)
  expect_identical(names(attributes(out)), "names")
  expect_identical(out$n_parse_calls, 2L)
  expect_identical(batch(list(), integer(), character(), list())$n_parse_calls, 0L)

  out <- batch(bodies, c(1L, 1L, 1L), rep(agent, 3), raw_of("/a", "/b", "/a/b"))
  expect_table(out[columns], columns, 3L)
  expect_identical(out$n_parse_calls, 2L)  # bodies, not rows
  expect_identical(unname(vapply(out[columns], typeof, "")), types)
}

# The shared robots.txt corpus beside the repository (not shipped), or the
# folder RULEWARD_CORPUS names; NULL when neither is there.
corpus_dir <- function() {
  dirs <- c(Sys.getenv("RULEWARD_CORPUS"), file.path("..", "..", "..", "shared", "corpus", "real"))
  dirs <- dirs[nzchar(dirs) & dir.exists(dirs)]
  if (length(dirs)) dirs[[1]] else NULL
}

# Answers compared as bytes: every string becomes its raw bytes (the
# declared encoding left out, NA kept), every table or list a plain list
# with its names.
as_bytes <- function(x) {
  if (is.character(x)) return(lapply(unname(x), function(s) if (is.na(s)) NA else charToRaw(s)))
  if (is.list(x) && !is.null(x)) {
    out <- lapply(unclass(x), as_bytes)
    attributes(out) <- list(names = names(x))
    return(out)
  }
  x
}
