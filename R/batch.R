# Shared preparation of the batch evaluations (Yandex and Bing readings).
#
# Rows are (robots, agent, target); arguments of length 1 are recycled.
# Bodies may repeat: each distinct body is handed to the routine once, with
# `body_index` pointing every row at it, so it is parsed once.

as_byte_list <- function(x, arg) {
  if (is.character(x)) {
    if (anyNA(x)) stop(sprintf("`%s` must not contain NA.", arg), call. = FALSE)
    return(x)
  }
  if (is.raw(x)) return(list(x))
  if (is.list(x) && all(vapply(x, is.raw, logical(1)))) return(x)
  stop(sprintf("`%s` must be a character vector or a list of raw vectors, not %s.",
               arg, describe(x)), call. = FALSE)
}

batch_rows <- function(robots, agents, target, agent_arg) {
  robots <- as_byte_list(robots, "robots")
  agents <- check_character(agents, agent_arg)
  if (is.character(target)) {
    target <- check_character(target, "target")
  } else if (is.raw(target)) {
    target <- list(target)
  } else if (!(is.list(target) && all(vapply(target, is.raw, logical(1))))) {
    stop(sprintf("`target` must be a character vector or a list of raw vectors, not %s.",
                 describe(target)), call. = FALSE)
  }
  sizes <- c(length(robots), length(agents), length(target))
  names(sizes) <- c("robots", agent_arg, "target")
  n <- if (any(sizes == 0L)) 0L else max(sizes)
  bad <- sizes != n & sizes != 1L
  if (any(bad)) {
    stop(sprintf("`%s` must have length 1 or %d (the number of rows), not %d.",
                 names(sizes)[bad][1L], n, sizes[bad][1L]), call. = FALSE)
  }
  if (n == 0L) {
    return(list(bodies = list(), body_index = integer(), agents = character(),
                targets = list()))
  }
  keys <- if (is.character(robots)) robots else body_keys(robots)
  first <- !duplicated(keys)
  distinct <- robots[first]
  body_index <- rep_len(match(keys, keys[first]), n)
  bodies <- if (is.character(distinct)) lapply(enc2utf8(distinct), charToRaw) else distinct
  # NA targets (for example from request_target() on a URL without "://")
  # reach the engine as empty targets, which it reports as invalid.
  if (is.character(target)) {
    target <- enc2utf8(target)
    target[is.na(target)] <- ""
    target <- lapply(target, charToRaw)
  }
  list(bodies = bodies, body_index = body_index, agents = rep_len(agents, n),
       targets = rep_len(target, n))
}

# match() compares list elements through their deparsed text, which takes
# seconds for 100,000 raw bodies; one string per body keeps the look-up
# hashed. Read as Latin-1, every byte sequence converts one-to-one to UTF-8;
# iconv() refuses a NUL, so bodies with one fall back to a per-body key: the
# bytes, or their hex digits when they hold a NUL, told apart by a letter.
body_keys <- function(bodies) {
  keys <- tryCatch(iconv(bodies, "latin1", "UTF-8"), error = function(e) NULL)
  if (!is.null(keys) && !anyNA(keys)) return(keys)
  nul <- as.raw(0L)
  vapply(bodies, function(b) {
    if (any(b == nul)) paste0("h", paste(as.character(b), collapse = "")) else paste0("t", rawToChar(b))
  }, "", USE.NAMES = FALSE)
}

batch_table <- function(columns) {
  n_parse <- columns[["n_parse_calls"]]
  columns[["n_parse_calls"]] <- NULL
  out <- as_table(columns)
  attr(out, "n_parse_calls") <- n_parse
  out
}
