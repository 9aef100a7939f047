# The Yandex-compatible reading, all of it (the fields are described in
# readings.R).
reading_yandex <- list(
  title = "Yandex reading", agent = "Yandex", input = "target",
  columns = c("rule_type", "decided_by"),
  policies = function(compiled) list(),
  prepare = function(bodies) list(pointers = list(), repaired = NULL),
  same_answers = NULL, survey_rows = NULL,
  explain = function(...) yandex_explain(...),
  explanations = function(q, agent) {
    batch_explanations("yandex", q, agent, native_yandex_explain_rows)
  },
  sitemaps = function(bytes) native_yandex_info(bytes)$sitemaps,
  delays = function(bytes, agent) {
    # Read and ignored: they never apply.
    y <- native_yandex_info(bytes)$crawl_delays
    list(line = y$line, value = y$value, seconds = suppressWarnings(as.numeric(y$value)),
         applies = rep(FALSE, length(y$line)), status = y$status)
  },
  problems = function(bytes) native_yandex_info(bytes)$diagnostics,
  unused_field = "unsupported_directive",
  usage = FALSE,
  # A body asked several questions at once (see prepared_body()): parsed
  # once, and its rows, explanations and information read from that.
  prepare_body = function(robots, bytes) native_yandex_prepare(bytes),
  rows_prepared = function(p) p,
  explain_prepared = prepared_explainer("yandex", function(p, agent, target) {
    native_yandex_prepared_explain(p, agent, target)
  }),
  info_prepared = function(p) native_yandex_prepared_info(p),
  problems_prepared = function(body) prepared_info(body, "yandex")$diagnostics,
  # What the engine's codes mean to a site owner; a code without words here
  # shows the engine's message.
  words = c(
    invalid_line = "no colon, or nothing before it: the line is left out",
    rule_without_user_agent = paste0("the rule comes before any User-agent line, so it belongs ",
                                     "to no group and applies to no crawler"),
    empty_user_agent = "a User-agent line without a name: the line is left out",
    invalid_value = "a value this field does not take: the line is left out",
    unsupported_directive = "the Yandex reading does not use this field: it skips the line",
    ignored_directive = "the Yandex reading reads Crawl-delay but never applies it"
  ),
  # The codes it gives line 1 when a byte-order mark is read as part of the
  # field name.
  bom_codes = c("invalid_line", "unsupported_directive")
)
