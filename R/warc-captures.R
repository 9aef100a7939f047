# The captures kept while archive files are read: one row per target URI
# (keyed in a native table), the winner among that URI's responses, and the
# records that could not be read.

# The longest target URI or Location kept, in bytes: RFC 9110 asks that
# URIs of 8,000 octets be supported, and longer ones are no robots.txt URL
# (nor one worth the memory of keying a capture by it).
warc_max_uri <- 8192L

# A URI over the bound as the problems list shows it: its first bytes and
# its length.
warc_cut_uri <- function(uri) {
  sprintf("%s... (%s bytes)", substr(uri, 1L, 200L), format(nchar(uri, "bytes"), big.mark = ","))
}

# What is kept while files are read: per target URL key the capture that
# wins so far (with how many responses the key had), the robots.txt keys in
# the order first seen, the keys requested, the unreadable records and the
# files that failed.
warc_store <- function() {
  store <- new.env(parent = emptyenv())
  # Captures by target URI: the URI's number in a native key table, and the
  # capture's fields in columns at that number (URIs are data, never
  # symbols; a capture costs a row of columns, not a list).
  store$keys <- native_key_table_new()
  store$n <- 0L
  store$cols <- warc_columns(0L)
  store$robots <- list()
  store$requested <- list()
  store$problems <- list()
  store$failed <- list()
  store$records <- 0
  # The keys in the order of their numbers (a piece of a file reports them).
  store$names <- list()
  store
}

# One batch of records into the store.
warc_keep <- function(got, file, index, store) {
  # A target URI over the bound is its record's problem and keys nothing; a
  # Location over it is a redirect that cannot be followed.
  long <- !is.na(got$target) & nchar(got$target, "bytes") > warc_max_uri
  if (any(long)) {
    got$problem[long & is.na(got$problem)] <- "uri_too_long"
    got$target[long] <- vapply(got$target[long], warc_cut_uri, "", USE.NAMES = FALSE)
  }
  far <- !is.na(got$redirect) & nchar(got$redirect, "bytes") > warc_max_uri
  got$redirect[far] <- NA_character_
  got$redirect_issue[far] <- "long_location"
  bad <- !is.na(got$problem)
  if (any(bad)) {
    store$problems[[length(store$problems) + 1L]] <- list(
      file = rep(file, sum(bad)), record = got$number[bad], problem = got$problem[bad],
      type = got$type_text[bad], target = got$target[bad])
  }
  asked <- got$type == "request" & got$robots & !long
  if (any(asked)) store$requested[[length(store$requested) + 1L]] <- got$target[asked]
  # Responses, and damaged records that name a robots.txt URL (the site
  # then has at least that).
  resp <- which(!is.na(got$target) & !long &
                  (got$type == "response" | (bad & got$robots)))
  if (!length(resp)) return()
  key <- got$target[resp]
  usable <- is.na(got$problem[resp])
  known <- !is.na(got$date[resp])
  # Within the batch, the winning capture of each key is its last in this
  # order, and every capture is counted.
  ord <- order(key, usable, known, ifelse(known, got$date[resp], 0), got$number[resp],
               method = "radix")
  last <- ord[!duplicated(key[ord], fromLast = TRUE)]
  # ... kept in the order the keys first appear.
  last <- last[order(match(key[last], key))]
  count <- tabulate(match(key, key[last]), length(last))
  key <- key[last]
  pick <- resp[last]
  batch <- list(date = got$date[pick], code = got$http_status[pick],
                redirect = got$redirect[pick], issue = got$redirect_issue[pick],
                body = got$body[pick], cut = got$body_cut[pick], problem = got$problem[pick],
                body_problem = got$body_problem[pick],
                body_problem_text = got$body_problem_text[pick], truncated = got$truncated[pick],
                file = rep(as.integer(index), length(pick)), number = got$number[pick],
                count = as.integer(count))
  before <- store$n
  at <- native_key_table_match(store$keys, key, TRUE)
  fresh <- at > before
  if (any(fresh)) {
    warc_grow(store, max(at))
    for (col in names(batch)) store$cols[[col]][at[fresh]] <- batch[[col]][fresh]
    store$names[[length(store$names) + 1L]] <- key[fresh]
    robots <- key[fresh][got$robots[pick][fresh]]
    if (length(robots)) store$robots[[length(store$robots) + 1L]] <- robots
  }
  # Keys captured before: the newer capture stays, and both are counted.
  old <- which(!fresh)
  if (length(old)) {
    was <- at[old]
    newer <- warc_newer(batch$problem[old], batch$date[old], store$cols$problem[was],
                        store$cols$date[was])
    total <- store$cols$count[was] + batch$count[old]
    for (col in names(batch)) {
      store$cols[[col]][was[newer]] <- batch[[col]][old[newer]]
    }
    store$cols$count[was] <- total
  }
}

# The columns of the captures, `n` rows of NA.
warc_columns <- function(n) {
  list(date = rep(NA_real_, n), code = rep(NA_integer_, n), redirect = rep(NA_character_, n),
       issue = rep(NA_character_, n), body = vector("list", n), cut = rep(NA, n),
       problem = rep(NA_character_, n), body_problem = rep(NA_character_, n),
       body_problem_text = rep(NA_character_, n),
       truncated = rep(NA_character_, n), file = rep(NA_integer_, n),
       number = rep(NA_real_, n), count = rep(NA_integer_, n))
}

# Room for captures up to number `n`, the columns' length doubled as they
# fill, so that keeping a file's captures costs time in proportion to them.
warc_grow <- function(store, n) {
  have <- length(store$cols$date)
  if (n > have) {
    more <- warc_columns(max(n, 2L * have, 1024L) - have)
    store$cols <- Map(c, store$cols, more)
  }
  store$n <- max(store$n, as.integer(n))
}

# Whether captures `a` win over captures `b`, element by element (they
# come in file order, so a tie goes to `a`): one that could be read wins,
# then one with a date, then the later date.
warc_newer <- function(a_problem, a_date, b_problem, b_date) {
  ua <- is.na(a_problem)
  ub <- is.na(b_problem)
  ka <- !is.na(a_date)
  kb <- !is.na(b_date)
  ifelse(ua != ub, ua, ifelse(ka != kb, ka, !ka | a_date >= b_date))
}

# A second reading's bodies into the captures that won.
warc_fill <- function(got, index, want, store) {
  hit <- which(got$target %in% want & !vapply(got$body, is.null, NA))
  at <- native_key_table_match(store$keys, as.character(got$target[hit]), FALSE)
  same <- !is.na(at)
  same[same] <- store$cols$file[at[same]] == index & store$cols$number[at[same]] == got$number[hit[same]]
  hit <- hit[same]
  at <- at[same]
  store$cols$body[at] <- got$body[hit]
  store$cols$cut[at] <- got$body_cut[hit]
  store$cols$body_problem[at] <- got$body_problem[hit]
  store$cols$body_problem_text[at] <- got$body_problem_text[hit]
}
