# The Yandex-compatible reading, all of it (the fields are described in
# readings.R).
reading_yandex <- list(
  title = "Yandex reading", agent = "Yandex", input = "target",
  columns = c("rule_type", "decided_by"),
  policies = function(compiled) list(),
  prepare = function(bodies) list(pointers = list(), repaired = NULL),
  explain = function(...) yandex_explain(...),
  sitemaps = function(bytes) native_yandex_info(bytes)$sitemaps,
  delays = function(bytes, agent) {
    # Read and ignored: they never apply.
    y <- native_yandex_info(bytes)$crawl_delays
    list(line = y$line, value = y$value, seconds = suppressWarnings(as.numeric(y$value)),
         applies = rep(FALSE, length(y$line)), status = y$status)
  },
  problems = function(bytes) native_yandex_info(bytes)$diagnostics,
  unused_field = "unsupported_directive"
)
