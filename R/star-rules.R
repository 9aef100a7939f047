# The commonest trap of a draft: giving a crawler a group of its own means,
# in the REP reading, that it no longer follows the `*` groups at all, so
# every `*` rule its own group does not repeat stops applying to it (a
# `/cart` rule among them). These helpers find those rules from the REP
# reading's own answers (which groups apply to a name), so they follow the
# reading's rules for naming a crawler.

# For each crawler a group names, the `*` rules it no longer follows: a
# list of agent (the product token as written), line (its User-agent
# line), star (the User-agent lines of the `*` groups it leaves) and rules
# (line, key, value of each dropped rule). Crawlers that lose nothing are
# left out.
rep_star_drops <- function(bytes) {
  policy <- rep_compile(bytes)
  d <- native_rep_directives_raw(bytes)
  star <- rep_explain_data(policy, "/", "*")$groups$line
  if (!length(star)) return(list())
  ua <- which(d$type == "user-agent")
  named <- ua[grepl("^[A-Za-z0-9_-]", d$value[ua], useBytes = TRUE)]
  token <- regmatches(d$value[named], regexpr("^[A-Za-z0-9_-]+", d$value[named], useBytes = TRUE))
  first <- named[!duplicated(ascii_lower(token))]
  out <- list()
  for (i in first) {
    agent <- regmatches(d$value[i], regexpr("^[A-Za-z0-9_-]+", d$value[i], useBytes = TRUE))
    own <- rep_explain_data(policy, "/", agent)$groups$line
    left <- setdiff(star, own)
    if (!length(left) || !length(own)) next
    theirs <- group_rules(d, left)
    kept <- group_rules(d, own)
    same <- paste(d$type[theirs], d$value[theirs]) %in% paste(d$type[kept], d$value[kept])
    dropped <- theirs[!same]
    if (!length(dropped)) next
    out[[length(out) + 1L]] <- list(
      agent = agent, line = d$line[i],
      star = intersect(left, d$line[ua][d$value[ua] == "*"]),
      rules = as_table(list(line = d$line[dropped], key = d$key[dropped],
                            value = d$value[dropped])))
  }
  out
}

# The rows of `d` (the REP reading's directives) holding the Allow and
# Disallow rules of the groups whose User-agent lines are `lines`: those
# after a group's run of User-agent lines, up to the next User-agent line.
group_rules <- function(d, lines) {
  rows <- integer()
  ua <- d$type == "user-agent"
  n <- length(ua)
  for (start in which(d$line %in% lines & ua)) {
    k <- start + 1L
    while (k <= n && ua[k]) k <- k + 1L
    while (k <= n && !ua[k]) {
      if (d$type[k] %in% c("allow", "disallow")) rows <- c(rows, k)
      k <- k + 1L
    }
  }
  sort(unique(rows))
}

# "Disallow: /cart (line 2), Disallow: /checkout/ (line 3)".
rule_list <- function(rules) {
  paste(sprintf("%s: %s (line %d)", rules$key, rules$value, rules$line), collapse = ", ")
}

# The REP reading's diagnostic of dropped `*` rules, in the columns of
# robots_diagnostics() (line, column, code, severity, message): one row at
# the User-agent line of each crawler that leaves `*` rules behind.
rep_star_diagnostics <- function(bytes) {
  drops <- rep_star_drops(bytes)
  message <- vapply(drops, function(x) {
    sprintf("%s has a group of its own, so it no longer follows the `*` %s (%s %s) and %s: %s",
            x$agent, if (length(x$star) == 1L) "group" else "groups",
            if (length(x$star) == 1L) "line" else "lines", word_list(x$star),
            paste(if (length(x$star) == 1L) "its" else "their",
                  if (nrow(x$rules) == 1L) "rule" else "rules"), rule_list(x$rules))
  }, "")
  list(line = vapply(drops, `[[`, 0L, "line"), column = rep(1L, length(drops)),
       code = rep("star_rules_dropped", length(drops)), severity = rep("warning", length(drops)),
       message = unname(message))
}
