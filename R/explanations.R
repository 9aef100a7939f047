# Explanation objects. A reading explains many URLs in one pass and keeps
# the result as columns (a "part"); an explanation is cut from them.
# robots_explain() keeps its parts in one shared result and returns one
# small stub per (URL, reading), made in bulk in native code, so that many
# URLs cost what their data costs; a stub is cut when one of its fields is
# asked for. The one-URL explainers return explanations made whole. Both
# are of class "robots_explanation", and its methods answer alike for both.

# A reading's explanations of several URLs, before they are cut, in the
# arguments native_explanations() takes, with where each URL's group and
# rule rows end (counted once, so that cutting one URL reads no table).
explanation_part <- function(verdict, groups, rules, lines, line_index, notes, extra) {
  n <- length(verdict[[1L]])
  list(verdict = verdict, groups = groups, rules = rules, lines = lines,
       line_index = line_index, notes = notes, extra = extra,
       group_ends = cumsum(tabulate(groups$row, n)), rule_ends = cumsum(tabulate(rules$row, n)))
}

# Every explanation of a part made whole, or those of its URLs `at`.
explanation_objects <- function(p, at = NULL) {
  if (is.null(at)) {
    return(native_explanations(p$verdict, p$groups, p$rules, p$lines, p$line_index, p$notes,
                               p$extra))
  }
  native_explanations(lapply(p$verdict, `[`, at), part_rows(p$groups, at, p$group_ends),
                      part_rows(p$rules, at, p$rule_ends), p$lines, p$line_index[at],
                      p$notes[at], lapply(p$extra, `[`, at))
}

# The rows of a part's table that belong to its URLs `at` (`ends`: where
# each URL's rows end), numbered for them.
part_rows <- function(table, at, ends) {
  begin <- c(0L, ends)[at]
  count <- ends[at] - begin
  take <- sequence(count, from = begin + 1L)
  out <- lapply(table, `[`, take)
  out$row <- rep.int(seq_along(at), count)
  out
}

# The stubs of the explanations of every URL by every reading of `parts`
# (named by reading), each URL keeping its readings together. `index`: the
# URL of the parts each URL is (NULL: the parts have one per URL). The
# result is an environment, so that the stubs share it in memory and when
# they are saved; it holds R values only, so it lives as long as they do,
# in this session or another.
explanation_stubs <- function(parts, index = NULL) {
  result <- new.env(parent = emptyenv(), size = 4L)
  result$parts <- parts
  result$index <- index
  result$n <- length(index %||% parts[[1L]]$verdict[[1L]])
  lockEnvironment(result, bindings = TRUE)
  k <- length(parts)
  out <- native_explanation_stubs(result, as.integer(k * result$n))
  names(out) <- rep(names(parts), result$n)
  class(out) <- "robots_explanations"
  out
}

# Whether an explanation is a stub: made whole, its first field is a table.
is_stub <- function(x) is.environment(.subset2(x, 1L))

# Where the stubs at positions `at` of one result are read from: the
# reading of each (its part) and its URL among the part's.
stub_places <- function(result, at) {
  k <- length(result$parts)
  url <- (at - 1L) %/% k + 1L
  list(reading = (at - 1L) %% k + 1L,
       url = if (is.null(result$index)) url else result$index[url])
}

# The explanations at positions `at` of one result, made whole.
explanations_of <- function(result, at) {
  place <- stub_places(result, at)
  out <- vector("list", length(at))
  for (r in unique(place$reading)) {
    here <- which(place$reading == r)
    out[here] <- explanation_objects(result$parts[[r]], place$url[here])
  }
  out
}

# An explanation made whole (itself, when it is).
explanation_made <- function(x) {
  if (!is_stub(x)) return(x)
  explanations_of(.subset2(x, 1L), .subset2(x, 2L))[[1L]]
}

# The explanations of a list made whole, those of each result in one cut
# per reading; names kept.
explanations_made <- function(x) {
  x <- unclass(x)
  refs <- native_explanation_refs(x)
  for (k in seq_along(refs$results)) {
    here <- which(refs$which == k)
    x[here] <- explanations_of(refs$results[[k]], refs$at[here])
  }
  x
}

# A stub's field names, without cutting it.
stub_names <- function(x) {
  result <- .subset2(x, 1L)
  part <- result$parts[[stub_places(result, .subset2(x, 2L))$reading]]
  c("verdict", "groups", "rules", "lines", "notes", names(part$extra))
}

#' @export
`$.robots_explanation` <- function(x, name) {
  .subset2(explanation_made(x), name, exact = FALSE)
}

#' @export
`[[.robots_explanation` <- function(x, i, ...) {
  .subset2(explanation_made(x), i, ...)
}

#' @export
`$<-.robots_explanation` <- function(x, name, value) {
  x[[name]] <- value
  x
}

#' @export
`[[<-.robots_explanation` <- function(x, i, value) {
  out <- unclass(explanation_made(x))
  out[[i]] <- value
  class(out) <- oldClass(x)
  out
}

#' @export
names.robots_explanation <- function(x) {
  if (is_stub(x)) stub_names(x) else NextMethod()
}

#' @export
length.robots_explanation <- function(x) length(names(x))

#' @export
as.list.robots_explanation <- function(x, ...) unclass(explanation_made(x))

#' @rawNamespace S3method(utils::str, robots_explanation)
str.robots_explanation <- function(object, ...) {
  if (!is_stub(object)) return(NextMethod())
  utils::str(explanation_made(object), ...)
}

#' @export
`[.robots_explanations` <- function(x, i) {
  out <- unclass(x)[i]
  class(out) <- oldClass(x)
  out
}

# The verdict rows of a list of explanations, read from the columns of the
# results its stubs share; an explanation made whole gives its own row.
#' @rdname robots_explain
#' @export
as.data.frame.robots_explanations <- function(x, row.names = NULL, optional = FALSE, ...) {
  x <- unclass(x)
  n <- length(x)
  if (!n) return(explanation_verdict(character(), character(), character(), character(),
                                     logical(), integer(), character(), character(),
                                     character()))
  refs <- native_explanation_refs(x)
  pieces <- list()
  for (k in seq_along(refs$results)) {
    result <- refs$results[[k]]
    here <- which(refs$which == k)
    place <- stub_places(result, refs$at[here])
    for (r in unique(place$reading)) {
      mine <- place$reading == r
      verdict <- result$parts[[r]]$verdict
      pieces[[length(pieces) + 1L]] <- list(at = here[mine],
                                            columns = lapply(verdict, `[`, place$url[mine]))
    }
  }
  for (i in which(refs$which == 0L)) {
    pieces[[length(pieces) + 1L]] <- list(at = i, columns = unclass(x[[i]]$verdict))
  }
  at <- unlist(lapply(pieces, `[[`, "at"), use.names = FALSE)
  order <- if (identical(at, seq_len(n))) NULL else order(at)
  names <- names(pieces[[1L]]$columns)
  columns <- lapply(names, function(name) {
    column <- unlist(lapply(pieces, function(p) p$columns[[name]]), use.names = FALSE)
    if (is.null(order)) column else column[order]
  })
  names(columns) <- names
  as_table(columns)
}
