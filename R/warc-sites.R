# From the captures to the sites: each robots.txt capture's redirects
# followed to the capture that gives its outcome, and the robots objects
# made from them.

# Why a Location gave no target, in the words a fetch uses.
warc_redirect_issue <- c(long_location = "Location longer than 8 KiB",
                         no_location = "no Location", empty_location = "empty Location",
                         not_http = "Location is not an http or https URL",
                         bad_host = "Location has no valid host name and port",
                         control_bytes = "Location holds control characters")

# Follows the redirects of the captures of `keys`, all of them a hop at a
# time, to the captures that give the sites their outcomes: the robots
# objects' fields as columns, and `missing`, the key of a final capture
# whose body was passed over (NA for the others).
warc_follow <- function(store, keys, rate_limited) {
  n <- length(keys)
  cols <- store$cols
  row <- native_key_table_match(store$keys, keys, FALSE)
  count <- cols$count[row]
  at <- keys
  hops <- integer(n)
  seen <- as.list(keys)
  status <- outcome <- error <- rep(NA_character_, n)
  going <- seq_len(n)
  while (length(going)) {
    problem <- cols$problem[row[going]]
    status[going] <- problem
    outcome[going] <- http_outcome(cols$code[row[going]], rate_limited)
    going <- going[is.na(problem) & outcome[going] == "redirect"]
    # Chains are few: each hop is taken as a fetch takes it.
    for (i in going) {
      r <- row[[i]]
      hop <- redirect_step(cols$code[[r]], if (is.na(cols$redirect[[r]])) {
        structure(NA_character_, why = warc_redirect_issue[[cols$issue[[r]]]])
      } else {
        cols$redirect[[r]]
      }, seen[[i]], hops[[i]])
      if (!is.null(hop$error)) {
        status[[i]] <- "unavailable"
        error[[i]] <- hop$error
        next
      }
      nxt <- native_key_table_match(store$keys, hop$target, FALSE)
      if (is.na(nxt)) {
        status[[i]] <- "redirect_unresolved"
        error[[i]] <- sprintf("redirect target not captured: %s", hop$target)
        next
      }
      hops[[i]] <- hops[[i]] + 1L
      seen[[i]] <- c(seen[[i]], hop$target)
      at[[i]] <- hop$target
      row[[i]] <- nxt
    }
    going <- going[is.na(status[going])]
  }
  final <- is.na(status)
  status[final] <- outcome[final]
  ok <- which(final & status == "ok")
  coding <- cols$body_problem[row[ok]]
  broken <- ok[!is.na(coding)]
  status[broken] <- coding[!is.na(coding)]
  error[broken] <- cols$body_problem_text[row[broken]]
  ok <- ok[is.na(coding)]
  kept <- cols$body[row[ok]]
  passed <- vapply(kept, is.null, NA)
  missing <- rep(NA_character_, n)
  missing[ok[passed]] <- at[ok[passed]]
  body <- rep(list(raw(0)), n)
  body[ok[!passed]] <- kept[!passed]
  cut <- logical(n)
  cut[ok[!passed]] <- cols$cut[row[ok[!passed]]] %in% TRUE
  list(bytes = body, status = status, http_status = cols$code[row], url = at,
       redirects = hops, date = cols$date[row], error = error, cut = cut,
       crawler_cut = cols$truncated[row], missing = missing, file = cols$file[row],
       count = count)
}

# Final captures whose bodies were passed over: their keys and files.
warc_missing_bodies <- function(store, rate_limited) {
  keys <- unlist(store$robots, use.names = FALSE)
  if (!length(keys)) return(list(key = character(), file = integer()))
  code <- store$cols$code[native_key_table_match(store$keys, keys, FALSE)]
  f <- warc_follow(store, keys[code %in% 300:399], rate_limited)
  lost <- !is.na(f$missing)
  list(key = f$missing[lost], file = f$file[lost])
}

warc_sites <- function(store, files, rate_limited, max_bytes) {
  keys <- unlist(store$robots, use.names = FALSE)
  if (is.null(keys)) keys <- character()
  origin <- warc_origin(keys)
  keys <- keys[!is.na(origin)]
  origin <- origin[!is.na(origin)]
  f <- warc_follow(store, keys, rate_limited)
  lost <- !is.na(f$missing)
  f$status[lost] <- "redirect_unresolved"
  f$error[lost] <- sprintf("redirect target's body could not be read again: %s", f$missing[lost])
  # The bodies are taken in as fetched answers are, all at once.
  truncated <- logical(length(keys))
  size <- as.double(lengths(f$bytes))
  ok <- which(f$status == "ok")
  took <- intake_bodies(f$bytes[ok], f$cut[ok], max_bytes, answer = TRUE)
  f$bytes[ok] <- took$bytes
  f$status[ok] <- took$status
  f$error[ok] <- took$error
  truncated[ok] <- took$truncated
  size[ok] <- took$size
  crawler <- which(!is.na(f$crawler_cut))
  truncated[crawler] <- TRUE
  f$error[crawler] <- join_notes(f$error[crawler],
                                 sprintf("capture cut by the crawler (WARC-Truncated: %s)",
                                         f$crawler_cut[crawler]))
  items <- new_robots_many(f$bytes, keys, status = f$status, http_status = f$http_status,
                           url = f$url, redirects = f$redirects,
                           fetched_at = .POSIXct(f$date, tz = "UTC"), error = f$error,
                           truncated = truncated, captures = f$count, size = size)
  names(items) <- origin

  # Sites asked for and never answered.
  asked <- unique(unlist(store$requested, use.names = FALSE))
  asked_origin <- warc_origin(asked)
  lost <- !is.na(asked_origin) & !asked_origin %in% origin
  if (any(lost)) {
    extra <- lapply(asked[lost], function(k) new_robots(raw(0), k, "no_capture", captures = 0L))
    names(extra) <- asked_origin[lost]
    items <- c(items, extra)
  }
  # Files that could not be read to their end.
  if (length(store$failed)) {
    failed <- lapply(store$failed, function(f) {
      new_robots(raw(0), f$file, "read_error", error = f$why, captures = 0L)
    })
    names(failed) <- vapply(store$failed, `[[`, "", "file")
    items <- c(items, failed)
  }
  out <- new_robots_list(items)
  problems <- store$problems
  failed <- store$failed
  attr(out, "problems") <- as_table(list(
    file = c(as.character(unlist(lapply(problems, `[[`, "file"))),
             vapply(failed, `[[`, "", "file")),
    record = c(as.integer(unlist(lapply(problems, `[[`, "record"))), rep(NA_integer_, length(failed))),
    problem = c(as.character(unlist(lapply(problems, `[[`, "problem"))),
                rep("read_error", length(failed))),
    type = c(as.character(unlist(lapply(problems, `[[`, "type"))), rep(NA_character_, length(failed))),
    target = c(as.character(unlist(lapply(problems, `[[`, "target"))),
               rep(NA_character_, length(failed)))))
  attr(out, "records") <- store$records
  out
}

# Origins of URL keys as url_origin() gives them, NA where a key has none.
warc_origin <- function(uri) {
  if (!length(uri)) return(character())
  out <- tryCatch(url_origin(uri), error = function(e) NULL)
  if (!is.null(out)) return(out)
  vapply(uri, function(u) tryCatch(url_origin(u), error = function(e) NA_character_), "",
         USE.NAMES = FALSE)
}
