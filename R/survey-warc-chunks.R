# ---- archive files read in pieces by several workers --------------------------
#
# A large archive file on disk is cut into byte ranges that start at record
# starts (a gzip member whose data begins a record, or a version line after
# a record's end: see native_warc_chunk_starts()), so every record belongs
# to exactly one range, the one where it starts. Each range is a chunk of
# its own: its worker reads only those bytes, keeps one capture per URL as
# a whole-file reading does, follows the redirects it can, and answers for
# the sites whose robots.txt it captured. Memory on a worker follows its
# range, not the file.
#
# Only what crosses ranges is left to this session, from the small table of
# captures each piece sends with its rows (every URL it captured, without
# bodies):
# * a URL captured in two pieces (which capture is kept depends on both),
# * a redirect chain that passes through such a URL, and
# * a redirect whose target a piece did not capture but another did.
# The sites touched by one of these are read again here from the pieces'
# captures: they are put together in one store, in the order of the pieces
# (so that the capture kept and the order of the sites are those of one
# reading of the whole file), their redirects followed as robots_read_warc()
# follows them, and the bodies they end at taken from the range that holds
# them (read only until those bodies are found). Requests without an
# answer are sites of their own only when no piece captured the site. All
# other sites keep the rows their piece made.

# Bytes of a file read by one worker, when robots_survey() gives none:
# see survey_warc_chunk_bytes().
survey_warc_default_bytes <- 16 * 2^20

# The range size for archive files: the option `ruleward.warc_chunk_bytes`
# when set (Inf reads every file whole), else survey_warc_default_bytes.
survey_warc_chunk_bytes <- function() {
  bytes <- getOption("ruleward.warc_chunk_bytes", survey_warc_default_bytes)
  check_bytes(bytes, "options(ruleward.warc_chunk_bytes)")
}

# One chunk per archive file, or per range of a file on disk larger than
# `step` bytes (and not zstd, which is refused whole). `part`/`parts` say
# which piece of its file a chunk is.
survey_warc_chunks <- function(warc, step = survey_warc_chunk_bytes()) {
  unlist(lapply(warc, function(path) {
    whole <- list(list(warc = path))
    if (!is.finite(step) || warc_is_url(path) || warc_is_zstd_name(path)) return(whole)
    size <- suppressWarnings(file.size(path))
    if (is.na(size) || size <= step) return(whole)
    plan <- tryCatch(native_warc_chunk_starts(path, step), error = function(e) NULL)
    if (is.null(plan) || length(plan$starts) < 2L) return(whole)
    ends <- c(plan$starts[-1L], plan$size)
    lapply(seq_along(plan$starts), function(j) {
      list(warc = path, range = c(plan$starts[[j]], ends[[j]]), part = j,
           parts = length(plan$starts))
    })
  }), recursive = FALSE)
}

# A worker's piece: the rows of the sites captured in its range, with what
# this session needs to join pieces (attribute "warc_piece", see
# survey_warc_piece_table()).
survey_warc_piece <- function(chunk, question) {
  rate_limited <- question$rate_limited %||% "unreachable"
  store <- warc_store()
  warc_scan(chunk$warc, 1L, question$max_bytes, 60, store, range = chunk$range)
  # A range ends where the next record starts, so a record still open
  # there is one whose length runs over that start: a wrong length, as a
  # reading of the whole file finds it, not the end of the file.
  if (chunk$part < chunk$parts) {
    cut <- store$cols$problem %in% "truncated_file"
    store$cols$problem[cut] <- "bad_length"
  }
  missing <- warc_missing_bodies(store, rate_limited)
  if (length(missing$key)) {
    warc_scan(chunk$warc, 1L, question$max_bytes, 60, store, want = missing$key,
              range = chunk$range)
  }
  piece <- survey_warc_piece_table(store)
  # Requests and a failure to read are the whole file's to judge.
  store$requested <- list()
  store$failed <- list()
  sites <- warc_sites(store, chunk$warc, rate_limited, question$max_bytes)
  piece$site <- vapply(sites, `[[`, "", "source", USE.NAMES = FALSE)
  piece$origin <- names(sites) %||% character()
  # A request this range answers is answered in the file: only the others
  # can be sites of their own, and only those travel.
  asked <- warc_origin(piece$requested)
  piece$requested <- piece$requested[!is.na(asked) & !asked %in% piece$origin]
  rows <- survey_warc_site_rows(sites, question)
  attr(rows, "warc_piece") <- piece
  rows
}

# Rows packed to travel keep their piece's table.
survey_keep_piece <- function(packed, rows) {
  attr(packed, "warc_piece") <- attr(rows, "warc_piece")
  packed
}

# What a piece tells of its captures: every URL captured (`key`, with the
# capture kept of it, its body left out), the keys each robots.txt
# capture's redirects pass through (`hop_site`, `hop_key`: a site's number
# among the robots.txt keys and a key) and the target a chain ended at
# without finding it in the piece (`lost`), the robots.txt URLs requested,
# and why the range could not be read.
survey_warc_piece_table <- function(store) {
  keys <- as.character(unlist(store$names, use.names = FALSE))
  cols <- lapply(store$cols, function(x) x[seq_len(store$n)])
  cols$body <- NULL
  robots <- as.character(unlist(store$robots, use.names = FALSE))
  robots <- robots[!is.na(warc_origin(robots))]
  at <- native_key_table_match(store$keys, robots, FALSE)
  hop_site <- integer()
  hop_key <- character()
  lost <- rep(NA_character_, length(robots))
  # Every step a chain could take, at most one more than the redirects a
  # site may follow: a chain that a piece cuts short only makes its site
  # one to join here.
  going <- seq_along(robots)
  for (step in seq_len(max_redirects + 1L)) {
    going <- going[is.na(cols$problem[at[going]]) & cols$code[at[going]] %in% 300:399 &
                     !is.na(cols$redirect[at[going]])]
    if (!length(going)) break
    target <- cols$redirect[at[going]]
    hop_site <- c(hop_site, going)
    hop_key <- c(hop_key, target)
    nxt <- native_key_table_match(store$keys, target, FALSE)
    lost[going[is.na(nxt)]] <- target[is.na(nxt)]
    at[going] <- nxt
    going <- going[!is.na(nxt)]
  }
  list(key = keys, cols = cols, robots = keys %in% robots, hop_site = hop_site,
       hop_key = hop_key, lost = lost,
       requested = unique(as.character(unlist(store$requested, use.names = FALSE))),
       failed = if (length(store$failed)) store$failed[[1L]]$why else NULL)
}

# The rows of the archive chunks in order, the pieces of each file joined
# into the rows of the whole file.
survey_warc_combine <- function(parts, chunks, question) {
  # A file's ranges are consecutive chunks, the first one its part 1; a file
  # read whole (given twice, perhaps) is a group of its own.
  starts <- vapply(chunks, function(ch) is.null(ch$range) || ch$part == 1L, NA)
  groups <- split(seq_along(chunks), cumsum(starts))
  blocks <- lapply(groups, function(k) {
    if (is.null(chunks[[k[[1L]]]]$range)) return(parts[k[[1L]]])
    survey_warc_join(parts[k], chunks[k], question)
  })
  survey_concat(unlist(blocks, recursive = FALSE, use.names = FALSE))
}

# One file's pieces as one reading of the whole file gives them: blocks of
# rows, one after the other.
survey_warc_join <- function(parts, chunks, question) {
  pieces <- lapply(parts, attr, "warc_piece")
  done <- !vapply(pieces, is.null, NA)
  rows <- parts[done]
  plan <- survey_warc_join_plan(pieces[done], chunks[done], question)
  out <- if (plan$whole) rows else lapply(plan$runs, function(r) {
    survey_rows_at(if (r$from == 0L) plan$joined else rows[[r$from]], r$at)
  })
  out <- c(out, if (!is.null(plan$extra)) list(plan$extra))
  # A piece whose worker failed: the file's name with the status that says so.
  if (!all(done)) out <- c(out, list(parts[!done][[1L]]))
  if (!length(out)) return(list(survey_warc_site_rows(new_robots_list(list()), question)))
  out
}

# How one file's pieces join, from their tables alone: the sites in the
# order they first appear, each site's block of rows taken from the piece
# where it first appears or, for a site that crosses pieces, from one
# reading of the pieces' captures put together (`joined`). `runs` are
# consecutive blocks of one source: `from` the piece (0 for `joined`),
# `home` the piece where the run's sites first appear, `at` the rows. When
# every site is settled by its one piece, `whole` is TRUE and the pieces'
# rows stand as they are. `extra` holds the rows of requests no piece
# answered and of a range that could not be read.
survey_warc_join_plan <- function(pieces, chunks, question) {
  per_site <- length(question$agents) * length(question$readings)
  key <- unlist(lapply(pieces, `[[`, "key"), use.names = FALSE)
  twice <- unique(key[duplicated(key)])
  # Targets a piece did not capture that another did (one match for all
  # pieces: each against every key would cost pieces x keys).
  lost <- lapply(pieces, function(p) which(!is.na(p$lost)))
  lost_key <- unlist(Map(function(p, at) p$lost[at], pieces, lost), use.names = FALSE)
  found <- split(lost_key %in% key, rep(seq_along(pieces), lengths(lost)))
  # Which sites a piece settled alone.
  open <- lapply(seq_along(pieces), function(j) {
    p <- pieces[[j]]
    out <- p$site %in% twice
    out[lost[[j]][found[[as.character(j)]] %||% logical()]] <- TRUE
    out[unique(p$hop_site[p$hop_key %in% twice])] <- TRUE
    out
  })
  site <- unlist(lapply(pieces, `[[`, "site"), use.names = FALSE)
  origin <- unlist(lapply(pieces, `[[`, "origin"), use.names = FALSE)
  home <- rep(seq_along(pieces), lengths(lapply(pieces, `[[`, "site")))
  local <- unlist(lapply(pieces, function(p) seq_along(p$site)), use.names = FALSE)
  unsettled <- unlist(open, use.names = FALSE)
  first <- !duplicated(site)
  again <- site[first & unsettled]
  joined <- if (length(again)) {
    survey_warc_site_rows(survey_warc_follow_joined(again, pieces, chunks, question), question)
  }
  keep <- which(first)
  whole <- !length(again) && length(keep) == length(site)
  runs <- list()
  if (!whole) {
    from <- ifelse(unsettled[keep], 0L, home[keep])
    cut <- rle(from * (length(pieces) + 1L) + home[keep])$lengths
    ends <- cumsum(cut)
    joined_at <- cumsum(c(0L, from == 0L))
    runs <- lapply(seq_along(cut), function(r) {
      pos <- seq.int(ends[[r]] - cut[[r]] + 1L, length.out = cut[[r]])
      j <- from[[pos[[1L]]]]
      block <- if (j == 0L) joined_at[[pos[[1L]]]] + seq_along(pos) else local[keep[pos]]
      list(from = j, home = home[[keep[[pos[[1L]]]]]],
           at = rep((block - 1L) * per_site, each = per_site) + rep(seq_len(per_site), length(pos)))
    })
  }
  # Requests no piece answered, then a file that could not be read.
  asked <- unique(unlist(lapply(pieces, `[[`, "requested"), use.names = FALSE))
  asked_origin <- warc_origin(asked)
  missing <- !is.na(asked_origin) & !asked_origin %in% origin
  extra <- lapply(asked[missing], function(k) new_robots(raw(0), k, "no_capture", captures = 0L))
  names(extra) <- asked_origin[missing]
  failed <- unlist(lapply(pieces, `[[`, "failed"))
  if (length(failed)) {
    extra[[chunks[[1L]]$warc]] <- new_robots(raw(0), chunks[[1L]]$warc, "read_error",
                                             error = failed[[1L]], captures = 0L)
  }
  list(whole = whole, runs = runs, joined = joined,
       extra = if (length(extra)) survey_warc_site_rows(new_robots_list(extra), question))
}

# The sites `keys` as one reading of the whole file gives them: the
# pieces' captures put in one store in the order of the pieces, the
# redirects followed there, and the bodies they end at read from the
# ranges that hold them.
survey_warc_follow_joined <- function(keys, pieces, chunks, question) {
  rate_limited <- question$rate_limited %||% "unreachable"
  store <- warc_store()
  for (j in seq_along(pieces)) {
    p <- pieces[[j]]
    c <- p$cols
    n <- length(p$key)
    got <- list(target = p$key, problem = c$problem, type = rep("response", n),
                type_text = rep("response", n), robots = p$robots, number = c$number,
                date = c$date, http_status = c$code, redirect = c$redirect,
                redirect_issue = c$issue, body = vector("list", n), body_cut = c$cut,
                body_problem = c$body_problem, body_problem_text = c$body_problem_text,
                truncated = c$truncated)
    warc_keep(got, chunks[[j]]$warc, j, store)
  }
  store$robots <- list(keys)
  store$problems <- list()
  need <- lapply(keys, function(k) {
    f <- warc_follow(store, k, rate_limited)
    if (is.na(f$missing)) NULL else list(key = f$missing, piece = f$file)
  })
  need <- need[!vapply(need, is.null, NA)]
  if (length(need)) {
    want <- vapply(need, `[[`, "", "key")
    piece <- vapply(need, `[[`, 0L, "piece")
    for (j in unique(piece)) {
      survey_warc_fill_range(chunks[[j]], j, unique(want[piece == j]), store, question$max_bytes)
    }
  }
  warc_sites(store, chunks[[1L]]$warc, rate_limited, question$max_bytes)
}

# The bodies of `want` in the capture kept of each, read from the range of
# `chunk` until all are found (they are mostly near its start: the other
# half of a redirect that a range boundary cut).
survey_warc_fill_range <- function(chunk, index, want, store, max_bytes) {
  reader <- native_warc_open(max_bytes)
  on.exit(native_warc_close(reader))
  native_warc_want(reader, want)
  left <- want
  take <- function(bytes, final) {
    if (!length(left)) return(invisible())
    got <- native_warc_feed(reader, bytes, final)
    if (!length(got$number)) return(invisible())
    warc_fill(got, index, want, store)
    at <- native_key_table_match(store$keys, left, FALSE)
    left <<- left[vapply(store$cols$body[at], is.null, NA)]
  }
  con <- file(chunk$warc, "rb", raw = TRUE)
  on.exit(close(con), add = TRUE)
  seek(con, chunk$range[[1L]])
  remaining <- chunk$range[[2L]] - chunk$range[[1L]]
  while (length(left) && remaining > 0) {
    bytes <- readBin(con, "raw", min(2^18, remaining))
    if (!length(bytes)) break
    remaining <- remaining - length(bytes)
    take(bytes, FALSE)
  }
  take(raw(0), TRUE)
  invisible(store)
}

# ---- archive files read whole -----------------------------------------------

# The rows of one WARC file: read on the worker, one site per kept capture.
survey_warc_rows <- function(chunk, question) {
  if (!is.null(chunk$range)) return(survey_warc_piece(chunk, question))
  survey_warc_site_rows(robots_read_warc(chunk$warc, max_bytes = question$max_bytes,
                                         rate_limited = question$rate_limited %||% "unreachable"),
                        question)
}

# The rows of archived sites (a robots_list).
survey_warc_site_rows <- function(sites, question) {
  table <- survey_sites_fetched(unclass(sites), question$max_bytes)
  # The reader sniffed every body for HTML: the chunks take its flags.
  html <- unlist(lapply(unclass(sites), `[[`, "html"), use.names = FALSE)
  if (length(html) != length(table$site)) html <- NULL
  rm(sites)
  # A file holds thousands of sites, and the readings' answers for every
  # site, crawler and probe path take far more memory than the bodies: the
  # sites are asked some thousands at a time (the distinct bodies among them
  # a few hundred at a time).
  pieces <- split(seq_along(table$site), (seq_along(table$site) - 1L) %/% 20000L)
  rows <- lapply(pieces, function(index) {
    part <- list(index = index, root = NULL, path = NULL, body = table$body[index],
                 size = table$size[index], status = table$status[index],
                 truncated = table$truncated[index],
                 html = if (!is.null(html)) html[index] %in% TRUE)
    survey_label(survey_chunk(part, question), table$site[index], question)
  })
  if (length(rows) == 1L) return(rows[[1L]])
  if (!length(rows)) {
    return(survey_label(survey_chunk(list(index = integer(), body = list(), size = double(),
                                          status = character(), truncated = logical()),
                                     question),
                        character(), question))
  }
  lapply(stats::setNames(nm = names(rows[[1L]])), function(col) {
    unlist(lapply(rows, `[[`, col), use.names = FALSE)
  })
}
