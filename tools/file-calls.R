# Lists the calls between the package's R files and the groups of files that
# call one another round a cycle, so that the shape of the tree can be read
# and kept: a file calls another when it names one of the functions defined
# at the top of that file (called, or handed on as a function).
#   Rscript tools/file-calls.R [R_DIR] [--edges]
args <- commandArgs(trailingOnly = TRUE)
show_edges <- "--edges" %in% args
args <- setdiff(args, "--edges")
dir <- if (length(args)) args[[1L]] else "R"
files <- sort(list.files(dir, pattern = "[.]R$", full.names = TRUE))
short <- basename(files)

parsed <- lapply(files, function(f) utils::getParseData(parse(f, keep.source = TRUE)))
names(parsed) <- short

# Top-level definitions: `name <- function(...)` (and `=`), at the file's top.
defined <- lapply(parsed, function(p) {
  top <- p[p$parent == 0L | p$parent < 0L, ]
  out <- character()
  for (id in top$id[top$token == "expr"]) {
    kids <- p[p$parent == id, ]
    kids <- kids[order(kids$line1, kids$col1), ]
    if (nrow(kids) < 3L || !(kids$token[2L] %in% c("LEFT_ASSIGN", "EQ_ASSIGN"))) next
    lhs <- p[p$parent == kids$id[1L], ]
    rhs <- p[p$parent == kids$id[3L], ]
    if (!any(rhs$token == "FUNCTION")) next
    name <- lhs$text[lhs$token %in% c("SYMBOL", "STR_CONST")]
    if (length(name) == 1L) out <- c(out, gsub("^[`'\"]|[`'\"]$", "", name))
  }
  out
})
owner <- stack(defined)
owner <- stats::setNames(as.character(owner$ind), owner$values)

used <- lapply(parsed, function(p) {
  unique(p$text[p$token %in% c("SYMBOL_FUNCTION_CALL", "SYMBOL", "SPECIAL")])
})

edges <- do.call(rbind, lapply(short, function(f) {
  to <- owner[intersect(used[[f]], names(owner))]
  to <- to[to != f]
  if (!length(to)) return(NULL)
  by <- split(names(to), unname(to))
  data.frame(from = f, to = names(by), via = vapply(by, function(x) paste(sort(x), collapse = " "), ""),
             stringsAsFactors = FALSE, row.names = NULL)
}))

# Groups of files on a common cycle (strongly connected components).
components <- function(nodes, from, to) {
  index <- stats::setNames(rep(NA_integer_, length(nodes)), nodes)
  low <- index
  on <- stats::setNames(rep(FALSE, length(nodes)), nodes)
  stack <- character()
  counter <- 0L
  out <- list()
  visit <- function(v) {
    counter <<- counter + 1L
    index[[v]] <<- counter
    low[[v]] <<- counter
    stack <<- c(stack, v)
    on[[v]] <<- TRUE
    for (w in to[from == v]) {
      if (is.na(index[[w]])) {
        visit(w)
        low[[v]] <<- min(low[[v]], low[[w]])
      } else if (on[[w]]) {
        low[[v]] <<- min(low[[v]], index[[w]])
      }
    }
    if (low[[v]] == index[[v]]) {
      group <- character()
      repeat {
        w <- stack[[length(stack)]]
        stack <<- stack[-length(stack)]
        on[[w]] <<- FALSE
        group <- c(group, w)
        if (w == v) break
      }
      out[[length(out) + 1L]] <<- sort(group)
    }
  }
  for (v in nodes) if (is.na(index[[v]])) visit(v)
  out
}

groups <- components(short, edges$from, edges$to)
groups <- groups[lengths(groups) > 1L]
pairs <- paste(edges$from, edges$to)
mutual <- edges[paste(edges$to, edges$from) %in% pairs & edges$from < edges$to, c("from", "to")]

cat(sprintf("%d R files, %d calls between files\n", length(short), nrow(edges)))
cat(sprintf("mutual pairs (%d):\n", nrow(mutual)))
for (i in seq_len(nrow(mutual))) cat(sprintf("  %s <-> %s\n", mutual$from[i], mutual$to[i]))
cat(sprintf("cycles (%d groups, largest %d files):\n", length(groups),
            if (length(groups)) max(lengths(groups)) else 0L))
for (g in groups) cat(sprintf("  [%d] %s\n", length(g), paste(g, collapse = " ")))
if (show_edges) {
  cat("calls:\n")
  for (i in seq_len(nrow(edges))) cat(sprintf("  %s -> %s: %s\n", edges$from[i], edges$to[i], edges$via[i]))
}
