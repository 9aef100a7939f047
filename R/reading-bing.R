# The Bing-compatible reading, all of it (the fields are described in
# readings.R).
reading_bing <- list(
  title = "Bing reading", agent = "bingbot", input = "target",
  columns = c("rule_type", "decided_by", "parse_status"),
  policies = function(compiled) list(),
  prepare = function(bodies) list(pointers = list(), repaired = NULL),
  same_answers = NULL,
  survey_rows = function(bodies, index, agents, inputs, detail, policies) {
    native_bing_few_rows(bodies, index, agents, inputs, detail)
  },
  explain = function(...) bing_explain(...),
  explanations = function(q, agent) {
    batch_explanations("bing", q, agent, native_bing_explain_rows)
  },
  sitemaps = function(bytes) bing_info(bytes)$sitemaps,
  delays = function(bytes, agent) {
    b <- native_bing_info(bytes, agent)$crawl_delays
    list(line = b$line, value = b$value, seconds = b$seconds, applies = b$applies,
         status = b$status)
  },
  problems = function(bytes) bing_info(bytes)$diagnostics,
  unused_field = "unrecognized_field",
  usage = FALSE,
  # A body asked several questions at once (see prepared_body()): parsed
  # once, and its rows, explanations and information read from that.
  prepare_body = function(robots, bytes) native_bing_prepare(bytes),
  rows_prepared = function(p) p,
  explain_prepared = prepared_explainer("bing", function(p, agent, target) {
    native_bing_prepared_explain(p, agent, target)
  }),
  info_prepared = function(p) native_bing_prepared_info(p, NA_character_),
  problems_prepared = function(body) prepared_info(body, "bing")$diagnostics,
  # What the engine's codes mean to a site owner; a code without words here
  # shows the engine's message.
  words = c(
    unrecognized_field = "the Bing reading does not use this field: it skips the line",
    missing_separator = "no colon: the line is left out",
    empty_field_name = "nothing before the colon: the line is left out",
    non_ascii_field_name = "the field name holds bytes outside ASCII: the line is left out",
    empty_user_agent = "a User-agent line without a name: the line is left out",
    detached_access_rule = paste0("the rule comes before any User-agent line, so it belongs ",
                                  "to no group and applies to no crawler"),
    empty_access_path = "a rule without a path: the Bing reading leaves it out",
    access_path_without_slash = paste0("the path does not begin with \"/\": the Bing reading ",
                                       "leaves the rule out"),
    empty_sitemap = "a Sitemap line without a URL",
    empty_crawl_delay = "a Crawl-delay line without a value",
    invalid_crawl_delay = "the Crawl-delay is not a number of seconds: it is left out",
    crawl_delay_out_of_range = "the Crawl-delay is too large to read: it is left out"
  ),
  # The codes it gives line 1 when a byte-order mark is read as part of the
  # field name.
  bom_codes = c("non_ascii_field_name", "unrecognized_field", "empty_field_name")
)

# The Bing reading's information about a body, for no product in particular.
bing_info <- function(bytes) {
  no_product <- NA_character_
  native_bing_info(bytes, no_product)
}
