# The Bing-compatible reading, all of it (the fields are described in
# readings.R).
reading_bing <- list(
  title = "Bing reading", agent = "bingbot", input = "target",
  columns = c("rule_type", "decided_by", "parse_status"),
  policies = function(compiled) list(),
  prepare = function(bodies) list(pointers = list(), repaired = NULL),
  explain = function(...) bing_explain(...),
  sitemaps = function(bytes) bing_info(bytes)$sitemaps,
  delays = function(bytes, agent) {
    b <- native_bing_info(bytes, agent)$crawl_delays
    list(line = b$line, value = b$value, seconds = b$seconds, applies = b$applies,
         status = b$status)
  },
  problems = function(bytes) bing_info(bytes)$diagnostics,
  unused_field = "unrecognized_field"
)

# The Bing reading's information about a body, for no product in particular.
bing_info <- function(bytes) {
  no_product <- NA_character_
  native_bing_info(bytes, no_product)
}
