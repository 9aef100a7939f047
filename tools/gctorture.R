# Runs one call of every routine and every exported function with small but
# non-trivial inputs twice: normally, then under gctorture(TRUE), which
# collects garbage at every allocation, so an R object left unprotected by
# the compiled code is freed under its feet. The two runs must give
# identical results.   Rscript tools/gctorture.R LIB
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) .libPaths(c(normalizePath(args[[1]]), .libPaths()))
suppressPackageStartupMessages(library(ruleward))
ns <- asNamespace("ruleward")
routine <- function(name) get(paste0("_ruleward_ruleward_", name), envir = ns)
sample_path <- function(...) system.file("extdata", ..., package = "ruleward")

body <- paste0("\xef\xbb\xbfUser-agent: *\r\nDisallow: /private\nAllow: /private/open\n",
               "Disallow: /*.pdf$\nCrawl-delay: 5\nSitemap: https://h.example/s.xml\n\n",
               "User-agent: Yandex\nUser-agent: bingbot\nDisallow: /x\nClean-param: a&b /p\n")
raw_body <- c(charToRaw(body), as.raw(c(0xff, 0x00)), charToRaw("\nDisallow: /caf\xe9\n"))
urls <- c("https://h.example/private/a", "/private/open/1", "/doc.pdf", "/x", "no-target")
targets <- c("/private/a", "/private/open/1", "/doc.pdf", "/x", "/caf\xe9")
site <- robots_read(sample_path("three-readings.txt"))
policy <- rep_compile(raw_body)

calls <- list(
  allowed_text = function() .Call(routine("allowed_text_"), body, urls, "bot"),
  matching_line_text = function() .Call(routine("matching_line_text_"), body, urls, "bot"),
  collect_directives = function() .Call(routine("collect_directives_"), body),
  validation_parse = function() .Call(routine("validation_parse_"), raw_body),
  extract_request_target = function() .Call(routine("extract_request_target_"), urls[1]),
  bing_extract_request_target = function() .Call(routine("bing_extract_request_target_"), urls[1]),
  checked_batch = function() .Call(routine("checked_batch_"), list(raw_body, charToRaw(body)),
                                   c(1L, 2L, 1L), c("Yandex", "Yandex", "other"),
                                   lapply(targets[1:3], charToRaw)),
  bing_eval_batch = function() .Call(routine("bing_eval_batch_"), list(raw_body), c(1L, 1L),
                                     c("bingbot", "adidxbot"), lapply(targets[1:2], charToRaw)),
  bing_contract_info = function() .Call(routine("bing_contract_info_")),
  rep_directives_raw = function() .Call(routine("rep_directives_raw_"), raw_body),
  rep_policy = function() {
    p <- .Call(routine("rep_policy_compile_"), raw_body)
    list(.Call(routine("rep_policy_query_"), p, urls, "bot"),
         .Call(routine("rep_policy_query_"), p, lapply(urls, charToRaw), rep(c("a", "Yandex"), length.out = 5)),
         .Call(routine("rep_policy_alive_"), p), .Call(routine("rep_policy_stats_"), p),
         .Call(routine("rep_policy_explain_"), p, urls[1], "bot"),
         .Call(routine("rep_policy_info_"), p, "bot"))
  },
  yandex_rows = function() .Call(routine("yandex_rows_"), list(raw_body), rep(1L, 5), "Yandex",
                                 targets, TRUE),
  bing_rows = function() .Call(routine("bing_rows_"), list(raw_body), rep(1L, 5),
                               c("bingbot", "adidxbot", "bingbot", "x", "bingbot"), targets, TRUE),
  rep_verdicts = function() rep_verdicts(list(raw_body, body, policy), urls[1:3], c("a", "bingbot")),
  rep_allowed = function() rep_allowed(policy, urls, "bot"),
  verdicts_one = function() {
    list(robots_verdicts(policy, "https://h.example/caf\xe9?q#f", "bingbot"),
         robots_verdicts(body, urls[1], "Yandex", readings = c("bing", "yandex")))
  },
  interleave_rows = function() robots_verdicts(body, urls, c("bingbot", "Yandex")),
  url_sites = function() {
    rep_verdicts(list("https://h.example" = body, "http://g.example:8080" = raw_body),
                 c("https://H.example/private/a", "http://g.example:8080/x", "/p", "ftp://x/"))
  },
  url_origins = function() url_origin(c("https://u@H.example:443/a", "http://[::1]:80/", "x")),
  rep_matching_line = function() rep_matching_line(site, urls, "bot"),
  rep_directives = function() rep_directives(list(raw_body, site)),
  rep_validate = function() rep_validate(raw_body),
  rep_compile = function() format(rep_compile(body)),
  yandex_verdicts = function() yandex_verdicts(list(raw_body, site), urls[1:2], raw = TRUE),
  bing_verdicts = function() bing_verdicts(raw_body, targets, c("bingbot", "adidxbot"), raw = TRUE),
  bing_contract = function() bing_contract(),
  request_target = function() request_target(urls),
  robots_read = function() as.data.frame(robots_read(sample_path(c("shop.txt", "messy.txt")))),
  robots_compare = function() robots_compare(list(raw_body, site), urls[1:2]),
  robots_explain = function() format(robots_explain(site, "/search/help")),
  robots_sitemaps = function() robots_sitemaps(site),
  robots_crawl_delays = function() robots_crawl_delays(site),
  url_origin = function() url_origin("https://H.example:443/a"),
  robots_survey = function() robots_survey(sample_path("survey"), agent = c("GPTBot", "bingbot"),
                                           paths = c("/", "/a")),
  robots_read_warc = function() as.data.frame(robots_read_warc(sample_path("sample.warc.gz")))[
    c("name", "status", "http_status", "size")],
  rep_validation_raw = function() .Call(routine("rep_validation_raw_"), raw_body)
)

# A fetch from a web server of our own on 127.0.0.1, when webfakes is there;
# the clock fields differ from run to run and are left out.
if (requireNamespace("webfakes", quietly = TRUE)) {
  app <- webfakes::new_app()
  app$get("/robots.txt", function(req, res) {
    res$set_type("text/plain")$send(charToRaw("User-agent: *\r\nDisallow: /x\r\n"))
  })
  server <- webfakes::new_app_process(app, opts = webfakes::server_opts(interfaces = "127.0.0.1"))
  site_url <- server$url()
  calls$robots_fetch <- function() {
    got <- robots_fetch(site_url, cache = "none", progress = FALSE)
    list(as.data.frame(got)[c("status", "http_status", "size", "error")],
         rep_verdicts(got, c("/x", "/y"), "bot"))
  }
}

failed <- character()
for (name in names(calls)) {
  normal <- tryCatch(calls[[name]](), error = function(e) e)
  gctorture(TRUE)
  tortured <- tryCatch(calls[[name]](), error = function(e) e)
  gctorture(FALSE)
  same <- identical(normal, tortured) && !inherits(normal, "error")
  cat(sprintf("%-30s %s\n", name, if (same) "same" else "DIFFERENT"))
  if (!same) {
    failed <- c(failed, name)
    if (inherits(normal, "error")) cat("  normal run:", conditionMessage(normal), "\n")
    if (inherits(tortured, "error")) cat("  tortured run:", conditionMessage(tortured), "\n")
  }
}
cat(sprintf("%d calls, %d different under gctorture\n", length(calls), length(failed)))
quit(status = length(failed) > 0)
