# Shared frame of the Yandex and Bing verdict functions: the rows of the
# question, request targets, the fetch outcomes, one call of the reading's
# routine for every row still to evaluate, and the common columns.
#
# `evaluate` calls the reading's routine with (bodies, body_index, agents,
# targets, want_raw); `extra` names the reading's own columns beyond the
# common ones.
batch_verdicts <- function(evaluate, robots, urls, agent, raw, extra) {
  input <- robots_input(robots)
  urls <- check_urls(urls)
  agent <- check_agents(agent)
  raw <- check_flag(raw, "raw")
  rows <- verdict_rows(input, urls, agent)
  n <- rows$n

  targets <- targets_of(urls)
  no_target <- if (is.list(targets)) vapply(targets, is.null, logical(1)) else is.na(targets)
  missing_url <- if (is.list(urls)) logical(length(urls)) else is.na(urls)
  row_target <- targets[rows$url]
  status <- rep(NA_character_, n)
  status[no_target[rows$url]] <- "no_request_target"
  status[missing_url[rows$url]] <- "missing_url"
  outcome <- input$outcome[rows$body]
  fetched <- !is.na(outcome)
  status[fetched] <- outcome[fetched]

  columns <- list(allowed = rep(NA, n), line = rep(NA_integer_, n),
                  rule = rep(NA_character_, n), status = status)
  for (name in extra) columns[[name]] <- rep(NA_character_, n)
  columns$allowed[fetched] <- outcome[fetched] == "unavailable"
  if (raw) {
    columns$rule_raw <- vector("list", n)
    columns$target_raw <- vector("list", n)
  }

  todo <- which(is.na(status))
  if (length(todo) == n && n > 0L) {
    # Every row goes to the routine: its columns are the answer.
    distinct <- distinct_bodies(input$bytes, input$keys)
    res <- evaluate(input$bytes[distinct$first], distinct$index[rows$body],
                    if (length(agent) == 1L) agent else rows$agent, row_target, raw)
    columns[names(res)] <- res
  } else if (length(todo)) {
    used <- unique(rows$body[todo])
    distinct <- distinct_bodies(input$bytes[used], input$keys[used])
    body_index <- distinct$index[match(rows$body[todo], used)]
    res <- evaluate(input$bytes[used][distinct$first], body_index, rows$agent[todo],
                    row_target[todo], raw)
    for (name in names(res)) columns[[name]][todo] <- res[[name]]
  }
  # A body that was not parsed leaves the evaluation status empty: the parse
  # status says why.
  unparsed <- is.na(columns$status) & !is.na(columns$parse_status %||% NA_character_)
  columns$status[unparsed] <- columns$parse_status[unparsed]

  echo <- list(url = urls[rows$url], target = unlist_targets(row_target), agent = rows$agent)
  if (!is.null(input$labels)) echo <- c(list(robots = input$labels[rows$body]), echo)
  as_table(c(echo, columns[c("allowed", "line", "rule", "status", extra,
                             if (raw) c("rule_raw", "target_raw"))]))
}

# The target column: text where the targets came as text; for raw targets the
# text when it is valid UTF-8 without NUL, else NA (the exact bytes are in
# `target_raw` on request).
unlist_targets <- function(targets) {
  if (!is.list(targets)) return(targets)
  vapply(targets, function(t) {
    if (is.null(t) || any(t == as.raw(0L))) return(NA_character_)
    s <- rawToChar(t)
    if (validUTF8(s)) enc2native(`Encoding<-`(s, "UTF-8")) else NA_character_
  }, "")
}

`%||%` <- function(x, y) if (is.null(x)) y else x
