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
#
# `agent`: only that crawler's (names compared as the REP reading compares
# them: ASCII case ignored, bytes as they are), for an explanation, which
# needs no other.
rep_star_drops <- function(robots, agent = NULL) {
  policy <- rep_compile(robots)
  # Kept with the policy: its explanations and its diagnostics both ask.
  # Kept by the name's bytes: a name need not be text.
  key <- paste(c("star_drops", as.character(charToRaw(ascii_lower(agent %||% "")))),
               collapse = ":")
  if (is.null(agent)) key <- "star_drops"
  rep_policy_part(policy, key, function(bytes) star_drops_of(policy, agent))
}

star_drops_of <- function(policy, agent = NULL) {
  d <- rep_body_directives(policy)
  star <- rep_explain_data(policy, "/", "*")$groups$line
  if (!length(star)) return(list())
  ua <- which(d$type == "user-agent")
  named <- ua[grepl("^[A-Za-z0-9_-]", d$value[ua], useBytes = TRUE)]
  token <- regmatches(d$value[named], regexpr("^[A-Za-z0-9_-]+", d$value[named], useBytes = TRUE))
  first <- named[!duplicated(ascii_lower(token))]
  if (!is.null(agent)) {
    mine <- vapply(ascii_lower(token[match(first, named)]), identical, NA, ascii_lower(agent))
    first <- first[mine]
  }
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
  ua <- d$type == "user-agent"
  n <- length(ua)
  if (!n) return(integer())
  # Each row's group: the number of the run of User-agent lines at or above
  # it (0 before the first).
  group <- cumsum(ua & c(TRUE, !ua[-n]))
  chosen <- unique(group[ua & d$line %in% lines])
  which(!ua & group %in% chosen & d$type %in% c("allow", "disallow"))
}

# "Disallow: /cart (line 2), Disallow: /checkout/ (line 3)".
rule_list <- function(rules) {
  paste(sprintf("%s: %s (line %d)", rules$key, rules$value, rules$line), collapse = ", ")
}

# The REP reading's diagnostic of dropped `*` rules, in the columns of
# robots_diagnostics() (line, column, code, severity, message): one row at
# the User-agent line of each crawler that leaves `*` rules behind.
rep_star_diagnostics <- function(robots) {
  drops <- rep_star_drops(robots)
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
