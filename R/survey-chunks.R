# ---- chunks: how a survey's sites are cut up, and their rows put back -------

survey_workers <- function() {
  if (!survey_parallel()) return(1)
  max(1, suppressWarnings(future::nbrOfWorkers()))
}

survey_parallel <- function() {
  requireNamespace("future.apply", quietly = TRUE) &&
    !inherits(future::plan(), "sequential")
}

# Sites are dealt out to the chunks like cards: chunk k of m holds sites k,
# k + m, k + 2m, ... What a file costs follows its lines more than its
# bytes, and costly files can come in runs (a sorted directory keeps one
# host's files side by side), so dealt-out chunks cost alike where
# consecutive stretches need not. There are as many chunks as `chunk_size`
# and `chunk_bytes` need, rounded up to a whole number per worker when their
# number is known; a scheduler that takes any number of jobs gets the chunks
# as asked.
# Each chunk is one future, and a future costs some milliseconds however
# small it is, so a small survey makes just one chunk per worker. A chunk
# over `chunk_bytes` (the deal can put several large bodies together) is
# cut further. Each chunk knows the positions of its sites, by which the
# rows are put back in order.
#
# Rows written to files as they come are read back in the order of the
# files, so there the chunks are consecutive stretches of sites instead.
survey_chunks <- function(sites, chunk_size, chunk_bytes, workers, contiguous = FALSE) {
  n <- length(sites$site)
  if (!n) return(list())
  weight <- ifelse(is.na(sites$status) & !is.na(sites$size), sites$size, 0)
  m <- max(ceiling(n / chunk_size), ceiling(sum(weight) / chunk_bytes), 1)
  # A whole number of chunks per worker, so that no worker is left with one
  # more chunk than the others while they wait.
  if (is.finite(workers)) m <- min(n, ceiling(m / workers) * workers)
  dealt <- if (contiguous) {
    split(seq_len(n), ceiling(seq_len(n) * m / n))
  } else {
    split(seq_len(n), (seq_len(n) - 1L) %% m)
  }
  pieces <- unlist(lapply(dealt, function(index) {
    unname(split(index, survey_byte_runs(weight[index], chunk_bytes)))
  }), recursive = FALSE, use.names = FALSE)
  lapply(pieces, function(index) {
    list(index = index, root = sites$root, path = sites$path[index],
         body = sites$body[index], size = sites$size[index], status = sites$status[index],
         truncated = sites$truncated[index])
  })
}

# A run number per body: a new run starts where the bytes so far would pass
# the limit.
survey_byte_runs <- function(weight, limit) {
  run <- integer(length(weight))
  k <- 1L
  bytes <- 0
  for (i in seq_along(weight)) {
    if (bytes > 0 && bytes + weight[i] > limit) {
      k <- k + 1L
      bytes <- 0
    }
    run[i] <- k
    bytes <- bytes + weight[i]
  }
  run
}

# The chunks' rows, put back in the order of the sites: every site has the
# same number of rows, so a site's rows are one block. The site, crawler and
# reading of a row follow from its place, so they are written here rather
# than sent back; a text column comes back as codes into its chunk's
# distinct values, and the codes are put in order before the strings are.
survey_combine <- function(parts, chunks, sites, question) {
  n_agents <- length(question$agents)
  n_readings <- length(question$readings)
  rows_per_site <- n_agents * n_readings
  index <- unlist(lapply(chunks, `[[`, "index"), use.names = FALSE)
  rows <- NULL
  if (is.unsorted(index)) {
    block <- order(index)
    rows <- rep((block - 1L) * rows_per_site, each = rows_per_site) +
      rep(seq_len(rows_per_site), length(index))
  }
  in_order <- function(x) if (is.null(rows)) x else x[rows]
  sent <- lapply(stats::setNames(nm = names(parts[[1L]])), function(col) {
    pieces <- lapply(parts, `[[`, col)
    if (!is.list(pieces[[1L]])) return(in_order(unlist(pieces, use.names = FALSE)))
    values <- unique(unlist(lapply(pieces, `[[`, "values"), use.names = FALSE))
    code <- unlist(lapply(pieces, function(p) match(p$values, values)[as.integer(p$code)]),
                   use.names = FALSE)
    values[in_order(code)]
  })
  n_sites <- length(sites$site)
  c(list(site = rep(sites$site, each = rows_per_site),
         agent = rep(rep(question$agents, each = n_readings), times = n_sites),
         reading = rep(question$readings, times = n_sites * n_agents)),
    sent)[c(survey_columns, if (question$published) survey_published_columns)]
}
