# Every exported function and every routine, argument by argument, given
# the same set of wrong or awkward values: each call either stops with its
# exact message (naming the argument) or answers, and an answer is checked
# against the answer to an equivalent question (the same bytes as a raw
# vector, the same bytes with another declared encoding, the good value
# asked twice), never just for the absence of an error. No call may warn.

# ---- the values --------------------------------------------------------------

# The fourteen values. `text` is the string the last three are made of (the
# argument's own good string, so a body stays a body and a URL a URL);
# `two` is two good values where one is due.
value_names <- c("NULL", "NA", "NA_character_", "TRUE", "double", "integer", "factor", "list",
                 "raw_list", "character(0)", "two", "latin1", "bytes", "long")

make_values <- function(text, two) {
  latin1 <- paste0(text, "\xe9")  # not valid UTF-8, no declared encoding
  list(`NULL` = NULL, `NA` = NA, `NA_character_` = NA_character_, `TRUE` = TRUE, double = 1.5,
       integer = 1L, factor = factor("a"), list = list("a"),
       raw_list = list(charToRaw("a"), "x"), `character(0)` = character(0), two = two,
       latin1 = latin1, bytes = `Encoding<-`(latin1, "bytes"),
       long = paste0(text, strrep("a", 2^17)))
}

# How the messages of the R layer describe each value.
described <- c(`NULL` = "NULL", `NA` = "a logical of length 1",
               `NA_character_` = "a character of length 1", `TRUE` = "a logical of length 1",
               double = "a double of length 1", integer = "an integer of length 1",
               factor = "a factor", list = "a list of length 1", raw_list = "a list of length 2",
               `character(0)` = "a character vector of length 0",
               latin1 = "a character of length 1", bytes = "a character of length 1",
               long = "a character of length 1")

# R's names of the types, as the call frame's type errors give them.
r_type <- c(`NULL` = "NULL", `NA` = "logical", `NA_character_` = "character", `TRUE` = "logical",
            double = "double", integer = "integer", factor = "integer", list = "list",
            raw_list = "list", `character(0)` = "character", latin1 = "character",
            bytes = "character", long = "character")

# The same bytes under another declared encoding: R would translate one of
# the two and not the other, so equal answers show that nothing was
# translated.
twin <- function(x) {
  if (Encoding(x) == "bytes") return(`Encoding<-`(x, "unknown"))
  `Encoding<-`(x, "latin1")
}

# Every column repeated: the answer to a question asked twice.
asked_twice <- function(x) {
  if (is.list(x)) lapply(x, function(column) c(column, column)) else c(x, x)
}

# ---- what each kind of argument does with each value -------------------------

# An outcome is an error message ({arg}: the argument's name, {what}: the
# value as described above, {type}: its R type, {shown}: the value quoted
# and cut as messages show strings), or an answer:
#   same(f)    the answer for the value f(value, good) gives instead;
#   as_good    the answer for the good value;
#   as_other   the answer for the function's `other` value (a name that
#              names no group, a URL that the same rule decides);
#   twice      the answer for the good value, asked twice;
#   check(f)   an answer for which f(answer) is TRUE;
# and a few named ones: "missing" (the function's answer for a missing
# URL), "empty" (no rows), "rows" (as many rows as for the good value),
# "extends" (the good answer and more columns), "unread" (the answer for a
# file that is not there), "two_files" (two reads of the good file).
same <- function(f) list(answer = "same", f = f)
as_good <- list(answer = "good")
as_other <- list(answer = "other")
check <- function(f) list(answer = "check", f = f)
twice <- list(answer = "twice")
raw_of_text <- same(function(v, good) charToRaw(v))
raw_list_of_text <- same(function(v, good) lapply(v, charToRaw))

outcomes <- function(..., default) {
  given <- list(...)
  out <- rep(list(default), length(value_names))
  names(out) <- value_names
  out[names(given)] <- given
  out
}

# Numbers: a double or an integer may stand for the good value.
numbers <- function(message) outcomes(double = as_good, integer = as_good, default = message)

body <- "User-agent: *\nDisallow: /p"
body_raw <- charToRaw(body)

robots_refused <- paste0("`{arg}` must be a robots.txt body (a string or a raw vector), several ",
                         "bodies (a character vector or a list), or robots objects from ",
                         "robots_read() or robots_fetch(), not {what}.")
bodies_as_raw <- same(function(v, good) {
  if (is.character(v) && length(v) == 1L) return(charToRaw(v))
  lapply(v, function(b) if (is.raw(b)) b else charToRaw(b))
})

kinds <- list(
  # One body or several, for the readings and the listings.
  robots = list(outcomes = outcomes(
    `NA_character_` = "`{arg}` must not contain NA.", list = bodies_as_raw,
    raw_list = bodies_as_raw, `character(0)` = bodies_as_raw, two = twice,
    latin1 = bodies_as_raw, bytes = bodies_as_raw, long = bodies_as_raw,
    default = robots_refused)),
  # One body, for the explanations.
  robots_one = list(outcomes = outcomes(
    `NA_character_` = "`{arg}` must not contain NA.", list = bodies_as_raw,
    raw_list = "`{arg}` must hold one robots.txt body, not 2.",
    `character(0)` = "`{arg}` must hold one robots.txt body, not 0.",
    two = "`{arg}` must hold one robots.txt body, not 2.",
    latin1 = bodies_as_raw, bytes = bodies_as_raw, long = bodies_as_raw,
    default = robots_refused)),
  robots_compile = list(outcomes = outcomes(
    `NA_character_` = "`{arg}` must not be NA.", latin1 = raw_of_text, bytes = raw_of_text,
    long = raw_of_text,
    default = paste0("`{arg}` must be one robots.txt body: a single string, a raw vector, a ",
                     "robots object from robots_read() or robots_fetch(), or a compiled ",
                     "policy, not {what}."))),
  # URLs of the verdict functions, which also take raw bytes.
  urls = list(outcomes = outcomes(
    `NA_character_` = list(answer = "missing"),
    list = "`{arg}[[1]]` must be a raw vector, not a character of length 1.",
    raw_list = "`{arg}[[2]]` must be a raw vector, not a character of length 1.",
    `character(0)` = raw_list_of_text, two = twice, latin1 = raw_list_of_text,
    bytes = raw_list_of_text, long = raw_list_of_text,
    default = "`{arg}` must be a character vector (or a list of raw vectors), not {what}.")),
  # URLs as text only.
  urls_text = list(outcomes = outcomes(
    `NA_character_` = list(answer = "missing"), `character(0)` = list(answer = "empty"),
    two = twice, latin1 = same(function(v, good) twin(v)),
    bytes = same(function(v, good) twin(v)), long = list(answer = "rows"),
    default = "`{arg}` must be a character vector, not {what}.")),
  # URLs to explain: text, each explained.
  explain_urls = list(outcomes = outcomes(
    `NA_character_` = "`{arg}` must not contain NA.", `character(0)` = list(answer = "empty"),
    two = twice, latin1 = same(function(v, good) twin(v)),
    bytes = same(function(v, good) twin(v)), long = as_other,
    default = "`{arg}` must be a character vector, not {what}.")),
  # Crawler names of the verdict functions; a long name names no group.
  agents = list(outcomes = outcomes(
    `NA_character_` = "`{arg}` must not contain NA.",
    `character(0)` = "`{arg}` must name at least one crawler.", two = twice,
    latin1 = same(function(v, good) twin(v)), bytes = same(function(v, good) twin(v)),
    long = as_other,
    default = "`{arg}` must be a character vector of crawler names, not {what}.")),
  # Crawler names, each asked of every reading (NULL: the readings' own).
  # Two names: a row per reading and name for the one Crawl-delay line.
  delay_agents = list(two = function(good) c("otherbot", "examplebot"), outcomes = outcomes(
    `NULL` = as_good, `NA_character_` = "`{arg}` must not contain NA.",
    `character(0)` = "`{arg}` must name at least one crawler.",
    two = check(function(answer) length(answer$line) == 6L),
    latin1 = same(function(v, good) twin(v)), bytes = same(function(v, good) twin(v)),
    long = as_other,
    default = "`{arg}` must be a character vector of crawler names, not {what}.")),
  # One string: a crawler name, or a URL.
  string = list(outcomes = outcomes(
    `NA_character_` = "`{arg}` must not be NA.", latin1 = same(function(v, good) twin(v)),
    bytes = same(function(v, good) twin(v)), long = as_other,
    default = "`{arg}` must be a single string, not {what}.")),
  flag = list(outcomes = outcomes(
    `TRUE` = list(answer = "extends"),
    default = "`{arg}` must be TRUE or FALSE, not {what}.")),
  # File paths to read.
  paths = list(outcomes = outcomes(
    `NA_character_` = "`{arg}` must be a file path, not NA.",
    `character(0)` = "`{arg}` must name at least one file.", two = list(answer = "two_files"),
    latin1 = "`{arg}` names no existing file: {shown}.",
    bytes = "`{arg}` names no existing file: {shown}.",
    long = "`{arg}` names no existing file: {shown}.",
    default = paste0("`{arg}` must be file paths, a connection, text wrapped in I() or a ",
                     "raw vector, not {what}."))),
  # Site URLs; the strings here are not http(s) URLs, so nothing is fetched.
  sites = list(two = function(good) c("https://a.example", "ftp://x"), outcomes = outcomes(
    `NA_character_` = "`{arg}` must not contain NA.", `character(0)` = list(answer = "empty"),
    two = "`{arg}[2]` (\"ftp://x\") is not an http or https URL.",
    latin1 = "`{arg}[1]` ({shown}) is not an http or https URL.",
    bytes = "`{arg}[1]` ({shown}) is not an http or https URL.",
    long = "`{arg}[1]` ({shown}) is not an http or https URL.",
    default = "`{arg}` must be a character vector, not {what}.")),
  # NA gives NA, as the verdict functions answer NA for a missing URL.
  origins = list(outcomes = outcomes(
    `NA_character_` = check(function(x) identical(x, NA_character_)),
    `character(0)` = list(answer = "empty"),
    two = twice, latin1 = as_good, bytes = as_good,
    long = as_good, default = "`{arg}` must be a character vector, not {what}.")),
  seconds = list(outcomes = numbers("`{arg}` must be a positive number of seconds, not {what}.")),
  seconds_or_zero = list(
    outcomes = numbers("`{arg}` must be a non-negative number of seconds, not {what}.")),
  count = list(outcomes = outcomes(
    integer = as_good,
    default = "`{arg}` must be a whole number from 1 on, not {what}.")),
  # A byte cap: a whole number from 1 on, or Inf.
  max_bytes = list(outcomes = outcomes(
    integer = as_good,
    default = "`{arg}` must be a whole number of bytes (1 or more) or Inf, not {what}.")),
  rate_limited = list(outcomes = outcomes(
    latin1 = "`{arg}` must be one of \"unreachable\" or \"unavailable\", not {shown}.",
    bytes = "`{arg}` must be one of \"unreachable\" or \"unavailable\", not {shown}.",
    long = "`{arg}` must be one of \"unreachable\" or \"unavailable\", not {shown}.",
    default = "`{arg}` must be one of \"unreachable\" or \"unavailable\", not {what}.")),
  cache = list(outcomes = outcomes(
    latin1 = "`{arg}` must be one of \"session\", \"disk\" or \"none\", not {shown}.",
    bytes = "`{arg}` must be one of \"session\", \"disk\" or \"none\", not {shown}.",
    long = "`{arg}` must be one of \"session\", \"disk\" or \"none\", not {shown}.",
    default = "`{arg}` must be one of \"session\", \"disk\" or \"none\", not {what}.")),
  # How files meet URLs.
  pairing = list(outcomes = outcomes(
    latin1 = "`{arg}` must be one of \"auto\", \"site\", \"each\" or \"all\", not {shown}.",
    bytes = "`{arg}` must be one of \"auto\", \"site\", \"each\" or \"all\", not {shown}.",
    long = "`{arg}` must be one of \"auto\", \"site\", \"each\" or \"all\", not {shown}.",
    default = "`{arg}` must be one of \"auto\", \"site\", \"each\" or \"all\", not {what}.")),
  readings = list(outcomes = outcomes(
    `NA_character_` = "`{arg}` must not contain NA.",
    `character(0)` = "`{arg}` must name at least one reading.",
    two = "`{arg}` must name each reading once.",
    latin1 = "`{arg}` must name readings among \"rep\", \"yandex\" and \"bing\", not {shown}.",
    bytes = "`{arg}` must name readings among \"rep\", \"yandex\" and \"bing\", not {shown}.",
    long = "`{arg}` must name readings among \"rep\", \"yandex\" and \"bing\", not {shown}.",
    default = "`{arg}` must be a character vector, not {what}.")),
  # One crawler per reading (NULL: each reading's own), or one for all.
  reading_agents = list(two = function(good) c("a", "b"), outcomes = outcomes(
    `NULL` = as_good, `NA_character_` = "`{arg}` must not contain NA.",
    `character(0)` = "`{arg}` must name at least one crawler.",
    two = paste0("`{arg}` must be one name, or names for the readings (c(rep = \"GPTBot\", ",
                 "bing = \"bingbot\")), not 2 unnamed names."),
    latin1 = same(function(v, good) twin(v)), bytes = same(function(v, good) twin(v)),
    long = as_other,
    default = paste0("`{arg}` must be a crawler name, or one per reading (c(rep = \"GPTBot\", ",
                     "bing = \"bingbot\")), not {what}."))),
  # The survey's own checks.
  survey_sites = list(
    two = function(good) data.frame(site = c("a", "b"), body = c(body, body)),
    outcomes = outcomes(
      `NA_character_` = "`{arg}` must not contain NA.",
      `character(0)` = list(answer = "empty"), two = twice,
      latin1 = list(answer = "unread"), bytes = list(answer = "unread"),
      long = list(answer = "unread"),
      default = paste0("`{arg}` must be a directory, a character vector of file paths, a ",
                       "data frame with the columns `site` and `body`, or robots objects, ",
                       "not {what}."))),
  survey_names = list(outcomes = outcomes(
    `NA_character_` = "`{arg}` must not contain NA.",
    `character(0)` = "`{arg}` must hold at least one crawler name and no empty name.",
    two = as_good, latin1 = as_other,
    bytes = as_other, long = as_other,
    default = "`{arg}` must be a character vector, not {what}.")),
  survey_paths = list(outcomes = outcomes(
    `NA_character_` = "`{arg}` must not contain NA.", `character(0)` = as_other,
    two = as_good, latin1 = as_good,
    bytes = as_good, long = as_good,
    default = "`{arg}` must be a character vector, not {what}.")),
  survey_readings = list(outcomes = outcomes(
    `NA_character_` = "`{arg}` must not contain NA.",
    `character(0)` = "`{arg}` must name one or more of \"rep\", \"yandex\" and \"bing\".",
    two = as_good,
    latin1 = "`{arg}` must name one or more of \"rep\", \"yandex\" and \"bing\".",
    bytes = "`{arg}` must name one or more of \"rep\", \"yandex\" and \"bing\".",
    long = "`{arg}` must name one or more of \"rep\", \"yandex\" and \"bing\".",
    default = "`{arg}` must be a character vector, not {what}.")),
  survey_bytes = list(
    outcomes = numbers("`{arg}` must be a number of bytes (more than 0), not {what}.")),
  # NULL (no pattern) or one string; the pattern only filters a folder.
  pattern = list(two = function(good) c("x", "x"), outcomes = outcomes(
    `NULL` = as_good, `NA_character_` = "`{arg}` must not be NA.",
    latin1 = as_good, bytes = as_good,
    long = as_good, default = "`{arg}` must be a single string, not {what}.")),
  survey = list(two = function(good) list(good, good), outcomes = outcomes(
    two = paste0("`{arg}` must be a survey from robots_survey() (with the columns `agent`, ",
                 "`reading`, `status`, `access`), its handle or its directory, not a list of ",
                 "length 2."),
    default = paste0("`{arg}` must be a survey from robots_survey() (with the columns `agent`, ",
                     "`reading`, `status`, `access`), its handle or its directory, not {what}.")))
)

# ---- the exported functions ----------------------------------------------------

# Each function with a good value per argument, the kind of each argument,
# `answer`: the part of a result that must not depend on how an argument
# was given (the echo of the question left out), `echo`: where an argument
# comes back in the result, and `other`: a value that names no group, in
# place of a long name.
drop <- function(...) {
  names <- c(...)
  function(x) x[setdiff(names(x), names)]
}
verdict_answer <- drop("robots", "url", "target", "agent")
explanation_answer <- function(x) {
  x <- as.list(x)
  x$verdict <- x$verdict[setdiff(names(x$verdict), c("url", "target", "agent"))]
  x
}
three_explanations <- function(x) lapply(unclass(x), explanation_answer)

exported <- list(
  rep_verdicts = list(
    args = list(robots = body, urls = "/p", agent = "examplebot", pairing = "auto"),
    kinds = c("robots", "urls", "agents", "pairing"), answer = verdict_answer,
    echo = list(urls = "url", agent = "agent"), other = list(agent = "otherbot"),
    missing = function(x) identical(x$status, "missing_url") && is.na(x$allowed)),
  rep_usage = list(
    args = list(robots = body, urls = "/p", agent = "examplebot", pairing = "auto"),
    kinds = c("robots", "urls", "agents", "pairing"), answer = verdict_answer,
    echo = list(urls = "url", agent = "agent"), other = list(agent = "otherbot"),
    missing = function(x) all(x$status == "missing_url") && all(is.na(x$allowed))),
  rep_allowed = list(
    args = list(robots = body, urls = "/p", agent = "examplebot", pairing = "auto"),
    kinds = c("robots", "urls", "agents", "pairing"), other = list(agent = "otherbot"),
    missing = function(x) identical(x, NA)),
  rep_matching_line = list(
    args = list(robots = body, urls = "/p", agent = "examplebot", pairing = "auto"),
    kinds = c("robots", "urls", "agents", "pairing"), other = list(agent = "otherbot"),
    missing = function(x) identical(x, NA_integer_)),
  yandex_verdicts = list(
    args = list(robots = body, urls = "/p", agent = "Yandex", raw = FALSE, pairing = "auto"),
    kinds = c("robots", "urls", "agents", "flag", "pairing"), answer = verdict_answer,
    echo = list(urls = "url", agent = "agent"), other = list(agent = "OtherBot"),
    missing = function(x) identical(x$status, "missing_url") && is.na(x$allowed)),
  bing_verdicts = list(
    args = list(robots = body, urls = "/p", agent = "bingbot", raw = FALSE, pairing = "auto"),
    kinds = c("robots", "urls", "agents", "flag", "pairing"), answer = verdict_answer,
    echo = list(urls = "url", agent = "agent"), other = list(agent = "otherbot"),
    missing = function(x) identical(x$status, "missing_url") && is.na(x$allowed)),
  robots_verdicts = list(
    args = list(robots = body, urls = "/p", agent = "examplebot",
                readings = c("rep", "yandex", "bing"), pairing = "auto"),
    kinds = c("robots", "urls", "agents", "readings", "pairing"), answer = verdict_answer,
    echo = list(urls = "url", agent = "agent"), other = list(agent = "otherbot"),
    missing = function(x) all(x$status == "missing_url") && all(is.na(x$allowed))),
  rep_compile = list(
    args = list(robots = body), kinds = "robots_compile",
    answer = function(x) {
      list(bytes = x$bytes, status = x$status, stats = ruleward:::rep_policy_stats(x))
    }),
  rep_directives = list(args = list(robots = body), kinds = "robots", answer = drop("robots")),
  rep_validate = list(args = list(robots = body), kinds = "robots", answer = drop("robots")),
  robots_sitemaps = list(args = list(robots = body), kinds = "robots", answer = drop("robots")),
  robots_diagnostics = list(args = list(robots = body), kinds = "robots",
                            answer = drop("robots")),
  yandex_clean_params = list(args = list(robots = body), kinds = "robots",
                             answer = drop("robots")),
  robots_crawl_delays = list(
    args = list(robots = "User-agent: *\nCrawl-delay: 5\nDisallow: /p", agent = NULL),
    kinds = c("robots", "delay_agents"), answer = drop("robots", "agent"),
    other = list(agent = "otherbot")),
  robots_crawl_delay = list(
    args = list(robots = "User-agent: *\nCrawl-delay: 5\nDisallow: /p", agent = "examplebot"),
    kinds = c("robots", "agents"), answer = drop("robots", "agent"),
    other = list(agent = "otherbot")),
  rep_explain = list(
    args = list(robots = body, url = "/p", agent = "examplebot"),
    kinds = c("robots_one", "string", "string"), answer = explanation_answer,
    other = list(url = "/pa", agent = "otherbot")),
  yandex_explain = list(
    args = list(robots = body, url = "/p", agent = "Yandex"),
    kinds = c("robots_one", "string", "string"), answer = explanation_answer,
    other = list(url = "/pa", agent = "OtherBot")),
  bing_explain = list(
    args = list(robots = body, url = "/p", agent = "bingbot"),
    kinds = c("robots_one", "string", "string"), answer = explanation_answer,
    other = list(url = "/pa", agent = "otherbot"),
    # A target over 65,536 bytes is one the Bing reading does not evaluate.
    exceptions = list(url = list(long = check(function(x) {
      identical(x$verdict$status, "request_target_limit_exceeded") && is.na(x$verdict$allowed)
    })))),
  robots_explain = list(
    args = list(robots = body, urls = "/p", agent = NULL),
    kinds = c("robots_one", "explain_urls", "reading_agents"),
    answer = three_explanations,
    other = list(urls = "/pa", agent = "otherbot"),
    exceptions = list(urls = list(
      long = check(function(x) {
        identical(x[[3]]$verdict$status, "request_target_limit_exceeded") &&
          identical(three_explanations(x)[1:2], three_explanations(
            robots_explain(body, "/pa"))[1:2])
      }),
      # Two URLs: the three explanations of each.
      two = check(function(x) {
        length(x) == 6L && identical(three_explanations(x)[1:3], three_explanations(x)[4:6])
      })))),
  robots_compare = list(
    args = list(robots = body, urls = "/p", agent = NULL, pairing = "auto"),
    kinds = c("robots", "urls_text", "reading_agents", "pairing"),
    answer = drop("robots", "url", "target", "rep_agent", "yandex_agent", "bing_agent"),
    echo = list(urls = "url"),
    other = list(agent = "otherbot"),
    missing = function(x) {
      identical(c(x$rep_status, x$yandex_status, x$bing_status), rep("missing_url", 3))
    })
)

# The argument's outcome for one value, with the function's own exceptions.
outcome_of <- function(kind, value, exceptions = list()) {
  exceptions[[value]] %||% kinds[[kind]]$outcomes[[value]]
}
`%||%` <- function(x, y) if (is.null(x)) y else x

shown <- function(x) {
  bytes <- charToRaw(x)
  if (length(bytes) <= 80L) return(encodeString(x, quote = "\""))
  head <- rawToChar(bytes[1:80])
  Encoding(head) <- if (Encoding(x) == "unknown") "bytes" else Encoding(x)
  paste0(encodeString(head, quote = "\""), "...")
}

expected_message <- function(template, arg, value_name, value) {
  what <- if (value_name %in% names(described)) described[[value_name]] else
    sprintf("%s %s vector of length %d", if (is.integer(value)) "an" else "a", typeof(value),
            length(value))
  text <- if (is.character(value) && length(value) == 1L && !is.na(value)) shown(value) else ""
  out <- gsub("{arg}", arg, template, fixed = TRUE)
  out <- gsub("{what}", what, out, fixed = TRUE)
  type <- if (value_name %in% names(r_type)) r_type[[value_name]] else typeof(value)
  out <- gsub("{type}", type, out, fixed = TRUE)
  gsub("{shown}", text, out, fixed = TRUE)
}

# Rows of a result: of a table, a vector, or a routine's list of columns.
rows_of <- function(x) {
  if (is.list(x) && !is.object(x) && length(x)) length(x[[1]]) else NROW(x)
}

# Runs one call: its value, or the error it stopped with, and the
# messages of any warnings.
run <- function(f, v) {
  warned <- character()
  result <- withCallingHandlers(
    tryCatch(f(v), error = identity),
    warning = function(w) {
      warned <<- c(warned, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  list(result = result, warned = warned)
}

# What is wrong with one case, or NULL: the result of the call against the
# case's outcome.
case_problem <- function(result, outcome, call, entry, arg, value_name, v, good) {
  if (is.character(outcome)) {
    if (!inherits(result, "error")) return("answered instead of stopping")
    message <- expected_message(outcome, arg, value_name, v)
    if (!identical(conditionMessage(result), message)) {
      return(sprintf("stopped with \"%s\", not \"%s\"", conditionMessage(result), message))
    }
    if (!is.null(conditionCall(result))) return("the error carries a call")
    return(NULL)
  }
  if (inherits(result, "error")) return(paste("stopped:", conditionMessage(result)))
  answer <- entry$answer %||% identity
  got <- as_bytes(answer(result))
  # The answers compared with ask with names that are no product tokens too.
  expected <- withCallingHandlers(switch(outcome$answer,
    same = answer(call(outcome$f(v, good))),
    twice = asked_twice(answer(call(good))),
    other = answer(call(entry$other[[arg]])),
    good = answer(call(good)),
    unread = answer(call("no such file")),
    route = answer(entry$other_route(outcome$f(v))),
    # A flag that changes no answer for the good value.
    flagged = answer(call(good)),
    extends = {
      base <- as_bytes(answer(call(good)))
      got <- if (is.list(base)) got[names(base)] else got
      base
    },
    missing = return(if (!entry$missing(result)) "not the answer for a missing URL"),
    check = return(if (!outcome$f(result)) "not the documented answer"),
    empty = return(if (rows_of(result) != 0L) "rows where none are due"),
    rows = return(if (NROW(result) != NROW(call(good))) "not a row per question"),
    two_files = return(if (!(inherits(result, "robots_list") && length(result) == 2L &&
                               identical(unclass(result)[[2]], call(good)))) {
      "not two reads of the file"
    }),
    stop("unknown outcome ", outcome$answer)),
    warning = function(w) {
      if (grepl("not (a product token|product tokens)", conditionMessage(w))) {
        invokeRestart("muffleWarning")
      }
    })
  expected <- as_bytes(expected)
  if (!identical(got, expected)) {
    return(paste(c(sprintf("answered otherwise than the %s answer:", outcome$answer),
                   head(all.equal(got, expected), 2)), collapse = "\n"))
  }
  # Where the argument comes back in the result, it comes back byte for
  # byte.
  echo <- entry$echo[[arg]]
  if (!is.null(echo) && is.character(v) && !anyNA(v) && length(v)) {
    echoed <- if (is.function(echo)) echo(result) else result[[echo]]
    if (!identical(lapply(unique(echoed), charToRaw), lapply(unique(v), charToRaw))) {
      return("the argument comes back with other bytes")
    }
  }
  NULL
}

# Checks every value against one argument of one function, with one
# expectation that lists every case that went wrong. `call` runs the
# function with the argument set to a value; `entry` describes the
# function.
check_argument <- function(call, entry, arg, kind, good, values, exceptions = list()) {
  problems <- character()
  for (value_name in value_names) {
    v <- values[[value_name]]
    outcome <- outcome_of(kind, value_name, exceptions)
    if (is.list(outcome) && identical(outcome$answer, "skip")) next
    ran <- run(call, v)
    # A name that is not a product token is answered with a warning saying so.
    if (kind %in% c("agents", "delay_agents", "reading_agents", "survey_names")) {
      ran$warned <- ran$warned[!grepl("not (a product token|product tokens)", ran$warned)]
    }
    problem <- c(
      if (length(ran$warned)) paste("warned:", ran$warned),
      case_problem(ran$result, outcome, call, entry, arg, value_name, v, good))
    if (length(problem)) {
      problems <- c(problems, sprintf("%s(%s = <%s>) %s", entry$name, arg, value_name,
                                      paste(problem, collapse = "; ")))
    }
  }
  expect(length(problems) == 0L, paste(problems, collapse = "\n"))
}

# Every argument of every function of `entries`, one after the other, the
# others keeping their good values; `function_of` gives the function to call
# for a name. `text` overrides the string the last values are made of;
# `pending` names values left out for now; `route` answers the same question
# another way.
check_functions <- function(entries, function_of = function(name) {
  getExportedValue("ruleward", name)
}) {
  for (name in names(entries)) {
    entry <- entries[[name]]
    entry$name <- name
    fun <- function_of(name)
    for (k in seq_along(entry$args)) {
      arg <- names(entry$args)[k]
      kind <- entry$kinds[[k]]
      good <- entry$args[[arg]]
      with_value <- function(f) {
        function(v) {
          args <- entry$args
          args[arg] <- list(v)
          do.call(f, unname(args))
        }
      }
      call <- with_value(fun)
      if (!is.null(entry$route)) entry$other_route <- with_value(entry$route)
      text <- entry$text[[arg]] %||% if (is.character(good) && length(good) == 1L) good else "x"
      two <- if (is.null(kinds[[kind]]$two)) c(good, good) else kinds[[kind]]$two(good)
      values <- make_values(text, two)
      exceptions <- entry$exceptions[[arg]] %||% list()
      for (value_name in entry$pending[[arg]]) exceptions[[value_name]] <- list(answer = "skip")
      check_argument(call, entry, arg, kind, good, values, exceptions)
    }
  }
}

test_that("every argument of every exported reading answers a bad value exactly", {
  check_functions(exported)
})

# Run with a local file, a cache folder of their own and no network: the
# site URLs given to robots_fetch() are either none or refused before any
# request.
test_that("every argument of reading, fetching and surveying answers a bad value exactly", {
  dir <- withr::local_tempdir()
  withr::local_options(ruleward.cache_dir = file.path(dir, "cache"))
  path <- file.path(dir, "robots.txt")
  writeBin(body_raw, path)
  survey_answer <- drop("site", "agent", "blocked_paths")
  sites <- data.frame(site = "a", body = body)
  entries <- list(
    # A cap of 1 byte cuts the file, with a warning (test-read.R).
    robots_read = list(args = list(x = path, max_bytes = 1e6), kinds = c("paths", "max_bytes"),
                       exceptions = list(max_bytes = list(integer = list(answer = "skip")))),
    request_target = list(
      args = list(urls = "https://h/p"), kinds = "urls_text",
      missing = function(x) identical(x, NA_character_)),
    url_origin = list(args = list(urls = "https://h/p", arg = "urls"),
                      kinds = c("origins", "string"), other = list(arg = "x")),
    robots_cache_clear = list(args = list(disk = FALSE), kinds = "flag"),
    robots_fetch = list(
      args = list(urls = character(), user_agent = "examplebot", timeout = 1, max_age = 1,
                  cache = "none", progress = FALSE, connections_per_host = 1L,
                  connections = 1L, max_bytes = 1e6, rate_limited = "unreachable"),
      kinds = c("sites", "string", "seconds", "seconds_or_zero", "cache", "flag", "count",
                "count", "max_bytes", "rate_limited"),
      text = list(urls = "ftp://x"), other = list(user_agent = "otherbot"),
      exceptions = list(user_agent = list(`NULL` = as_good))),
    robots_survey = list(
      args = list(robots = sites, agent = "examplebot", paths = "/p", readings = "rep",
                  chunk_size = 10L, chunk_bytes = 1e6, max_bytes = 1e6, pattern = NULL,
                  published = FALSE),
      kinds = c("survey_sites", "survey_names", "survey_paths", "survey_readings", "count",
                "survey_bytes", "max_bytes", "pattern", "flag"),
      answer = survey_answer,
      # A cap of 1 byte cuts the body there, and the cut body is read.
      exceptions = list(max_bytes = list(integer = as_other)),
      other = list(agent = "otherbot", paths = "/", max_bytes = 1, published = TRUE)),
    survey_summary = list(
      args = list(x = robots_survey(sites, agent = "examplebot", readings = "rep")),
      kinds = "survey")
  )
  check_functions(entries)
})

test_that("survey paths that R cannot hand to the file system cannot be read, alone or among others", {
  dir <- withr::local_tempdir()
  good <- file.path(dir, "robots.txt")
  writeBin(body_raw, good)
  odd <- `Encoding<-`(paste0(dir, "/caf\xe9.txt"), "bytes")
  long <- file.path(dir, strrep("a", 5000L))
  res <- robots_survey(c(good = good, odd = odd, long = long), agent = "examplebot",
                       readings = "rep")
  expect_identical(res$status, c("evaluated", "read_error", "read_error"))
  expect_identical(robots_survey(odd, agent = "examplebot", readings = "rep")$status,
                   "read_error")
})

test_that("the table holds every exported function and every argument", {
  covered <- c(lapply(exported, `[[`, "args"), list(
    robots_read = c("x", "max_bytes"), request_target = "urls", url_origin = c("urls", "arg"),
    robots_cache_clear = "disk",
    robots_fetch = c("urls", "user_agent", "timeout", "max_age", "cache", "progress",
                     "connections_per_host", "connections", "max_bytes", "rate_limited",
                     "history"),
    # `urls`, the former name of `paths`, is checked in test-survey.R.
    robots_survey = c("robots", "agent", "paths", "readings", "chunk_size", "chunk_bytes",
                      "max_bytes", "pattern", "published", "output", "format", "rate_limited",
                      "chunk_deadline", "urls"),
    robots_read_warc = c("paths", "max_bytes", "rate_limited", "timeout"),
    warc_paths = c("listing", "base", "timeout"), survey_collect = c("x", "files", "columns"),
    survey_summary = c("x", "by", "digits"), survey_trend = c("surveys", "by", "digits"),
    survey_changes = c("before", "after", "by"), bing_contract = character(),
    robots_app = c("robots", "urls", "agent", "host", "fetch_local", "allowed_hosts", "..."),
    robots_allowed = c("urls", "agent", "domain", "reading", "..."),
    # The site owner's workflow; their arguments are checked in test-changes.R,
    # test-expect.R, test-sitemap-urls.R and test-history.R.
    robots_changes = c("old", "new", "urls", "agent", "readings", "pairing"),
    robots_expect = c("robots", "expectations"), expect_robots = c("robots", "expectations"),
    robots_expect_main = c("args", "quit"),
    robots_sitemap_urls = c("sites", "max_urls", "max_bytes", "max_files", "max_depth",
                            "timeout", "user_agent"),
    robots_sitemap_blocked = c("x", "agent", "readings", "..."),
    robots_history = c("dir", "site"), robots_history_add = c("sites", "dir"),
    robots_history_read = "version"))
  covered <- lapply(covered, function(a) if (is.list(a)) names(a) else a)
  exports <- sort(getNamespaceExports("ruleward"))
  expect_setequal(names(covered), exports)
  for (name in exports) {
    expect_identical(names(formals(getExportedValue("ruleward", name))) %||% character(),
                     covered[[name]], info = name)
  }
  # The one function without arguments.
  contract <- bing_contract()
  expect_named(contract, c("package_version", "engine_version", "contract_id", "contract_revision",
                           "parser_revision", "bingbot_profile_revision",
                           "adidxbot_profile_revision", "release_manifest_sha256"))
  expect_false(anyNA(contract))
})

# ---- the routines ------------------------------------------------------------

# The nine routines check their arguments in the call frame: a text must be
# one string, a vector must have the exact R type (a factor is an integer
# vector), and a string marked "bytes" stops R's translation to UTF-8 with
# R's own error. The package's own routines read strings byte for byte and
# check their arguments with messages of their own.
not_one_string <- "Expected string vector of length 1"
wrong_type <- function(expected) {
  sprintf("Invalid input type, expected '%s' actual '{type}'", expected)
}
untranslatable <- "translating strings with \"bytes\" encoding is not allowed"
as_na_text <- same(function(v, good) "NA")  # R translates NA to the text "NA"
probes_made <- check(function(x) identical(names(x), c("body", "path", "has_rules")))
# The same question through the package's raw routines, with the argument's
# bytes as R's translation leaves them: a byte that is not UTF-8 text
# becomes the four bytes "<e9>" (this rewriting is why the package's own
# functions never hand such strings to the nine).
as_route <- list(answer = "route", f = identity)
as_translated <- list(answer = "route", f = function(v) {
  gsub("\xe9", "<e9>", v, fixed = TRUE, useBytes = TRUE)
})

frame_kinds <- list(
  text = list(outcomes = outcomes(
    `NA_character_` = as_na_text, latin1 = as_translated, bytes = untranslatable,
    long = as_route, default = not_one_string)),
  strings = list(outcomes = outcomes(
    `NA_character_` = as_na_text, `character(0)` = list(answer = "empty"), two = twice,
    latin1 = as_translated, bytes = untranslatable, long = as_route,
    default = wrong_type("character"))),
  integers = list(outcomes = outcomes(
    integer = as_good, factor = as_good, default = wrong_type("integer"))),
  lists = list(two = function(good) list(good[[1]], good[[1]]), outcomes = outcomes(
    list = "expected a raw vector", raw_list = "expected a raw vector", two = as_good,
    default = wrong_type("list"))),
  raw = list(two = function(good) list(good, good), outcomes = outcomes(
    default = wrong_type("raw"))),
  rows_bodies = list(two = function(good) list(good[[1]], good[[1]]), outcomes = outcomes(
    list = "`bodies[[1]]` must be a raw vector, not character.",
    raw_list = "`bodies[[2]]` must be a raw vector, not character.", two = as_good,
    default = wrong_type("list"))),
  # Extra probe paths: any text, translated to UTF-8.
  probe_extra = list(outcomes = outcomes(
    `NA_character_` = probes_made, `character(0)` = probes_made, two = probes_made,
    latin1 = probes_made, bytes = untranslatable, long = probes_made,
    default = wrong_type("character"))),
  rows_agents = list(outcomes = outcomes(
    `NA_character_` = as_na_text,
    `character(0)` = "`agents` must have length 1 (one per row), not 0.",
    two = "`agents` must have length 1 (one per row), not 2.",
    latin1 = same(function(v, good) twin(v)), bytes = same(function(v, good) twin(v)),
    long = as_other, default = wrong_type("character"))),
  rows_targets = list(outcomes = outcomes(
    `NA_character_` = same(function(v, good) list(raw(0))),
    list = "`targets[[1]]` must be a raw vector, not character.",
    raw_list = "`targets` must have 1 elements (one per row), not 2.",
    `character(0)` = "`targets` must have 1 elements (one per row), not 0.",
    two = "`targets` must have 1 elements (one per row), not 2.",
    latin1 = raw_list_of_text, bytes = raw_list_of_text, long = raw_list_of_text,
    default = "`targets` must be a character vector or a list of raw vectors, not {type}.")),
  # FALSE asks for every column, as 1L does; TRUE adds the raw ones.
  want_raw = list(outcomes = outcomes(
    `TRUE` = list(answer = "extends"), integer = as_good,
    default = "`want_raw` must be TRUE or FALSE (or 0L, 1L or 2L).")),
  explain_agent = list(outcomes = outcomes(
    `NA_character_` = as_na_text, latin1 = same(function(v, good) twin(v)),
    bytes = same(function(v, good) twin(v)), long = as_other,
    default = "`agent` must be one string.")),
  explain_target = list(outcomes = outcomes(
    `NA_character_` = same(function(v, good) raw(0)), latin1 = raw_of_text,
    bytes = raw_of_text, long = raw_of_text,
    default = "`target` must be one string or a raw vector.")),
  # No product at all: character(0) or NA.
  info_agent = list(outcomes = outcomes(
    `NA_character_` = same(function(v, good) character(0)),
    `character(0)` = same(function(v, good) NA_character_),
    two = "`agent` must be one string, or none.",
    latin1 = same(function(v, good) twin(v)), bytes = same(function(v, good) twin(v)),
    long = as_other, default = wrong_type("character"))),
  policy = list(outcomes = outcomes(
    default = "expected a compiled REP policy (from rep_policy_compile_)")),
  # URLs to cut targets from: text (kept in its declared encoding) or raw.
  target_urls = list(outcomes = outcomes(
    `NA_character_` = list(answer = "missing"), `character(0)` = list(answer = "empty"),
    list = "`urls[[1]]` must be a raw vector, not character.",
    raw_list = "`urls[[2]]` must be a raw vector, not character.",
    two = twice, latin1 = same(function(v, good) twin(v)),
    bytes = same(function(v, good) twin(v)),
    long = check(function(x) identical(x, paste0("/p", strrep("a", 2^17)))),
    default = "`urls` must be a character vector or a list of raw vectors, not {type}.")),
  # URLs the one rule for URL inputs has to guess about: positions.
  guess_urls = list(outcomes = outcomes(
    `NA_character_` = as_good, `character(0)` = as_good,
    list = "`urls[[1]]` must be a raw vector, not character.",
    raw_list = "`urls[[2]]` must be a raw vector, not character.",
    two = as_good, latin1 = as_good, bytes = as_good, long = as_good,
    default = "`urls` must be a character vector or a list of raw vectors, not {type}.")),
  routine_flag = list(outcomes = outcomes(
    `TRUE` = list(answer = "flagged"), default = "`{arg}` must be TRUE or FALSE.")),
  origin_urls = list(outcomes = outcomes(
    `NA_character_` = list(answer = "missing"), `character(0)` = list(answer = "empty"),
    two = twice, latin1 = same(function(v, good) twin(v)),
    bytes = same(function(v, good) twin(v)), long = as_good,
    default = "`urls` must be a character vector, not {type}.")),
  # A reading's name, as the routines take it (translated, as the frame does).
  reading_word = list(outcomes = outcomes(
    `NA_character_` = "`reading` must be \"rep\", \"yandex\" or \"bing\".",
    latin1 = "`reading` must be \"rep\", \"yandex\" or \"bing\".",
    bytes = untranslatable, long = "`reading` must be \"rep\", \"yandex\" or \"bing\".",
    default = not_one_string)),
  # Compiled policies beside the bodies of rep_rows_: NULL or a policy each.
  # The rows a usage call asks, and how many the question has.
  usage_asked = list(outcomes = outcomes(
    integer = as_good, factor = as_good,
    default = "`asked` must be an integer vector with one element per input row.")),
  usage_rows = list(outcomes = outcomes(
    integer = as_good, factor = as_good, default = "`n_rows` must be a count.")),
  # A character vector read through 0-based positions in it.
  repeated_base = list(outcomes = outcomes(
    `NA_character_` = check(function(x) identical(x, NA_character_)),
    `character(0)` = "`index` must be an integer vector of 0-based positions in `base`.",
    two = as_good, latin1 = same(function(v, good) v), bytes = same(function(v, good) v),
    long = same(function(v, good) v), default = "`base` must be a character vector.")),
  # Codes into a survey column's values, and how many values there are.
  codes = list(outcomes = outcomes(
    integer = as_good, factor = as_good, two = as_good,
    default = "`code` must be a raw or integer vector.")),
  codes_n = list(outcomes = outcomes(
    double = as_good, integer = as_good, factor = as_good, default = "`n` must be a count.")),
  # Pieces of a column joined: each piece's codes, the positions of its
  # values among all of them, and where each piece's positions start.
  join_codes = list(outcomes = outcomes(
    default = "`codes` must be a list of raw or integer codes, one per piece.")),
  join_at = list(outcomes = outcomes(
    integer = check(function(x) identical(x, 1L)), factor = check(function(x) identical(x, 1L)),
    two = as_good, default = "`at` must be an integer vector of 0-based positions.")),
  join_offsets = list(outcomes = outcomes(
    integer = "`codes` must each name one of their piece's values.",
    factor = "`codes` must each name one of their piece's values.",
    two = "`codes` must be a list of raw or integer codes, one per piece.",
    default = "`offsets` must be an integer vector with one start in `at` per piece.")),
  repeated_index = list(outcomes = outcomes(
    two = twice, default = "`index` must be an integer vector of 0-based positions in `base`.")),
  rows_policies = list(outcomes = outcomes(
    list = "expected a compiled REP policy (from rep_policy_compile_)",
    default = "`policies` must be a list with one element per body.")),
  # A body prepared by the Yandex or Bing engine.
  yandex_prepared = list(outcomes = outcomes(default = "expected a prepared Yandex body")),
  bing_prepared = list(outcomes = outcomes(default = "expected a prepared Bing body")),

  query_urls = list(outcomes = outcomes(
    `NA_character_` = list(answer = "missing"), list = "expected a raw vector",
    raw_list = "expected a raw vector", `character(0)` = list(answer = "empty"),
    two = twice, latin1 = raw_list_of_text, bytes = raw_list_of_text,
    long = raw_list_of_text,
    default = "urls must be a character vector or a list of raw vectors")),
  query_agents = list(outcomes = outcomes(
    `NA_character_` = list(answer = "missing"),
    `character(0)` = "agents must have length 1 or one element per URL",
    two = "agents must have length 1 or one element per URL",
    latin1 = same(function(v, good) twin(v)), bytes = same(function(v, good) twin(v)),
    long = as_other, default = wrong_type("character"))),
  # The columns the explanation objects are cut from: named lists of
  # columns, the tables' first column numbering the objects.
  cut_verdict = list(outcomes = outcomes(
    list = "`verdict` must have named columns.",
    raw_list = "`verdict` must have character, integer, logical or double columns of one length.",
    two = check(function(x) identical(names(x[[1]]$verdict), c("url", "allowed", "url", "allowed"))),
    default = "`verdict` must be a list of columns.")),
  cut_table = list(outcomes = outcomes(
    default = "`{arg}` must be a list of columns, the first the row numbers.")),
  cut_lines = list(outcomes = outcomes(
    list = check(function(x) identical(x[[1]]$lines, "a")),
    raw_list = "`lines` must be a list of character vectors.", two = as_good,
    default = "`lines` must be a list.")),
  cut_index = list(outcomes = outcomes(
    integer = as_good, factor = as_good,
    `character(0)` = "`line_index` must be an integer vector.",
    two = "`line_index` must have one element per row.",
    default = "`line_index` must be an integer vector.")),
  cut_notes = list(outcomes = outcomes(
    `NA_character_` = as_good, `character(0)` = "`notes` must have one element per row.",
    two = "`notes` must have one element per row.",
    latin1 = check(function(x) identical(x[[1]]$notes, "NA\xe9")),
    bytes = check(function(x) identical(charToRaw(x[[1]]$notes), charToRaw("NA\xe9"))),
    long = check(function(x) nchar(x[[1]]$notes) == 2 + 2^17),
    default = "`notes` must be a character vector.")),
  cut_extra = list(outcomes = outcomes(
    list = "`extra` must be named.", raw_list = "`extra` must be named.", two = as_good,
    default = "`extra` must be a list.")),
  # Strings told apart exactly, and the stubs of explanations: a shared
  # result (an environment) and lists that may hold stubs.
  distinct_strings = list(outcomes = outcomes(
    `NA_character_` = as_good, `character(0)` = list(answer = "empty"), two = twice,
    latin1 = as_good, bytes = as_good, long = as_good,
    default = "`x` must be a character vector.")),
  stub_result = list(outcomes = outcomes(default = "`result` must be an environment.")),
  stub_count = list(outcomes = outcomes(integer = as_good, factor = as_good,
                                        default = "`n` must be a count.")),
  stub_list = list(outcomes = outcomes(
    list = check(function(x) identical(x$which, 0L) && identical(x$at, NA_integer_)),
    raw_list = check(function(x) identical(x$which, c(0L, 0L)) && !length(x$results)),
    two = check(function(x) identical(x$which, c(1L, 1L)) && identical(x$at, c(1L, 1L)) &&
                  length(x$results) == 1L),
    default = "`x` must be a list.")),
  # The answers of several readings, to be interleaved row by row.
  answer_parts = list(two = function(good) list(good[[1]], good[[1]]), outcomes = outcomes(
    two = check(function(x) identical(x$status, c("evaluated", "evaluated"))),
    default = "`parts` must be a list of answers, each a list of named columns of one length.")),
  # The sites' origins a URL's origin is looked up among: matched by bytes.
  site_origins = list(outcomes = outcomes(
    `NA_character_` = list(answer = "missing"), `character(0)` = list(answer = "missing"),
    two = as_good, latin1 = list(answer = "missing"), bytes = list(answer = "missing"),
    long = list(answer = "missing"),
    default = "`origins` must be a character vector, not {type}.")),
  one_bytes = list(outcomes = outcomes(
    latin1 = raw_of_text, bytes = raw_of_text, long = raw_of_text,
    default = "{arg} must be a single string (not NA) or a raw vector")),
  # The survey's routines: compiled policies, crawler names numbered by the
  # groups they read, answer columns found by name, counts.
  policy_list = list(outcomes = outcomes(
    list = "expected a compiled REP policy (from rep_policy_compile_)",
    raw_list = "expected a compiled REP policy (from rep_policy_compile_)",
    two = check(function(x) identical(dim(x), c(1L, 2L))),
    default = "`policies` must be a list of compiled policies.")),
  selection_agents = list(outcomes = outcomes(
    `NA_character_` = as_good, `character(0)` = check(function(x) identical(dim(x), c(0L, 1L))),
    two = check(function(x) identical(as.vector(x), c(1L, 1L))), latin1 = as_good,
    bytes = as_good, long = as_good, default = wrong_type("character"))),
  verdict_answers = list(outcomes = outcomes(
    two = as_good, default = paste0("`answers` must be a list of the answer columns status, ",
                                    "allowed, line and rule, of one length."))),
  tally_answers = list(outcomes = outcomes(
    two = as_good, default = paste0("`answers` must be a list of the answer columns group, ",
                                    "status and allowed, of one length."))),
  tally_counts = list(outcomes = outcomes(
    `NULL` = as_good, two = as_good,
    default = "`counts` must be NULL or a tally of `n_cells` cells.")),
  gather_parts = list(outcomes = outcomes(
    list = "`at` must hold positions from 1 to the parts' 1 elements.", two = as_good,
    default = paste0("`parts` must be a list of vectors of one type (logical, integer, double ",
                     "or character)."))),
  gather_at = list(outcomes = outcomes(
    integer = check(function(x) identical(x, "a")), factor = check(function(x) identical(x, "a")),
    two = check(function(x) identical(x, c("b", "b"))),
    default = "`at` must be an integer vector of positions.")),
  questions = list(outcomes = outcomes(
    integer = as_good, factor = as_good,
    default = "`questions` must be an integer vector of counts, one per body or one for all.")),
  survey_count = list(outcomes = outcomes(
    integer = as_good, factor = as_good, default = "`{arg}` must be a count."))
)

kinds <- c(kinds, frame_kinds)

test_that("every argument of every routine answers a bad value exactly", {
  policy <- call_routine("rep_policy_compile_", body_raw)
  shared <- new.env()
  stubs <- call_routine("explanation_stubs_", shared, 1L)
  # The answers of the nine's text arguments, by the raw routines: R's
  # translation leaves bytes that are not UTF-8 text as they are.
  rep_route <- function(column) {
    function(body, urls, user_agent) {
      compiled <- call_routine("rep_policy_compile_", charToRaw(body))
      call_routine("rep_policy_query_", compiled, lapply(urls, charToRaw), user_agent)[[column]]
    }
  }
  no_count <- drop("n_parse_calls")
  batch_exceptions <- function(shape) {
    list(body_index = list(two = shape),
         crawlers = list(`character(0)` = shape, two = shape, latin1 = as_other,
                         long = as_other),
         targets = list(raw_list = shape, two = shape))
  }
  yandex_batch <- batch_exceptions("crawlers and targets must have one element per row")
  bing_batch <- batch_exceptions("product tokens and targets must have one element per row")
  names(bing_batch)[2] <- "product_tokens"
  stats <- function(x) call_routine("rep_policy_stats_", x)
  rows_entry <- function(agent, other) {
    list(args = list(bodies = list(body_raw), body_index = 1L, agents = agent, targets = "/p",
                     want_raw = FALSE),
         kinds = c("rows_bodies", "integers", "rows_agents", "rows_targets", "want_raw"),
         other = list(agents = other),
         exceptions = list(body_index = list(
           two = "`targets` must have 2 elements (one per row), not 1.")))
  }
  # Each body's lines come back, for the bodies rows name (NULL for others).
  explain_rows_entry <- function(agent, other) {
    list(args = list(bodies = list(body_raw), body_index = 1L, agents = agent, targets = "/p"),
         kinds = c("rows_bodies", "integers", "rows_agents", "rows_targets"),
         other = list(agents = other),
         exceptions = list(
           body_index = list(two = "`targets` must have 2 elements (one per row), not 1."),
           bodies = list(two = check(function(x) {
             length(x$lines) == 2L && is.null(x$lines[[2]]) && identical(x$rules$row, 1L)
           }))))
  }
  # A prepared body's routines.
  prepared_entries <- function(reading, agent, other, info_args) {
    prepared <- call_routine(paste0(reading, "_prepare_"), body_raw)
    kind <- paste0(reading, "_prepared")
    entries <- list(
      list(args = list(body = body_raw), kinds = "raw",
           answer = function(x) do.call(call_routine, c(paste0(reading, "_prepared_info_"), list(x),
                                                      info_args))),
      list(args = list(prepared = prepared, agent = agent, target = "/p"),
           kinds = c(kind, "explain_agent", "explain_target"), other = list(agent = other)),
      list(args = c(list(prepared = prepared), info_args),
           kinds = c(kind, if (length(info_args)) "info_agent"),
           other = if (length(info_args)) list(agent = other)))
    names(entries) <- paste0(reading, c("_prepare_", "_prepared_explain_", "_prepared_info_"))
    entries
  }
  # rep_rows_, and the same routine named by its reading (`lead`, of the
  # kinds `lead_kinds`, before the other arguments).
  rep_rows_entry <- function(lead = list(), lead_kinds = character()) {
    list(args = c(lead, list(bodies = list(body_raw), body_index = 1L, agents = "examplebot",
                             targets = "/p", want_raw = FALSE, policies = list(NULL))),
         kinds = c(lead_kinds, "rows_bodies", "integers", "rows_agents", "rows_targets",
                   "want_raw", "rows_policies"),
         other = list(agents = "otherbot"),
         exceptions = list(
           body_index = list(two = "`targets` must have 2 elements (one per row), not 1."),
           bodies = list(two = "`policies` must be a list with one element per body.")))
  }
  query_missing <- function(x) {
    identical(x, list(allowed = NA, line = NA_integer_, rule = NA_character_))
  }
  routines <- list(
    allowed_text_ = list(args = list(body = body, urls = "/p", user_agent = "examplebot"),
                         kinds = c("text", "strings", "text"), route = rep_route("allowed")),
    matching_line_text_ = list(args = list(body = body, urls = "/p", user_agent = "examplebot"),
                               kinds = c("text", "strings", "text"), route = rep_route("line")),
    collect_directives_ = list(
      args = list(body = body), kinds = "text",
      route = function(body) {
        call_routine("rep_directives_raw_", charToRaw(body))[c("line", "type", "value")]
      }),
    extract_request_target_ = list(args = list(url = "https://h/p"), kinds = "text",
                                   route = request_target),
    bing_extract_request_target_ = list(args = list(url = "https://h/p"), kinds = "text",
                                        route = request_target),
    validation_parse_ = list(args = list(body = body_raw), kinds = "raw"),
    checked_batch_ = list(
      args = list(bodies = list(body_raw), body_index = 1L, crawlers = "Yandex",
                  targets = list(charToRaw("/p"))),
      kinds = c("lists", "integers", "strings", "lists"), answer = no_count,
      other = list(crawlers = "OtherBot"), exceptions = yandex_batch),
    bing_eval_batch_ = list(
      args = list(bodies = list(body_raw), body_index = 1L, product_tokens = "bingbot",
                  targets = list(charToRaw("/p"))),
      kinds = c("lists", "integers", "strings", "lists"), answer = no_count,
      other = list(product_tokens = "otherbot"), exceptions = bing_batch),
    yandex_rows_ = rows_entry("Yandex", "OtherBot"),
    bing_rows_ = rows_entry("bingbot", "otherbot"),
    yandex_explain_rows_ = explain_rows_entry("Yandex", "OtherBot"),
    bing_explain_rows_ = explain_rows_entry("bingbot", "otherbot"),
    yandex_explain_ = list(args = list(body = body_raw, agent = "Yandex", target = "/p"),
                           kinds = c("raw", "explain_agent", "explain_target"),
                           other = list(agent = "OtherBot")),
    bing_explain_ = list(args = list(body = body_raw, agent = "bingbot", target = "/p"),
                         kinds = c("raw", "explain_agent", "explain_target"),
                         other = list(agent = "otherbot")),
    distinct_strings_ = list(args = list(x = "/p"), kinds = "distinct_strings"),
    explanation_refs_ = list(args = list(x = stubs), kinds = "stub_list",
                             answer = function(x) list(length(x$results), x$which, x$at)),
    explanation_stubs_ = list(args = list(result = shared, n = 1L),
                              kinds = c("stub_result", "stub_count"),
                              answer = function(x) lapply(x, function(s) unclass(s)[[2L]])),
    explanations_ = list(
      args = list(verdict = list(url = "/p", allowed = TRUE),
                  groups = list(row = 1L, line = 1L, value = "*"),
                  rules = list(row = integer(), line = integer()), lines = list("User-agent: *"),
                  line_index = 1L, notes = NA_character_, extra = list()),
      kinds = c("cut_verdict", "cut_table", "cut_table", "cut_lines", "cut_index", "cut_notes",
                "cut_extra"),
      exceptions = list(
        groups = list(two = check(function(x) {
          identical(names(x[[1]]$groups), c("line", "value", "row", "line", "value"))
        })),
        rules = list(two = check(function(x) {
          identical(names(x[[1]]$rules), c("line", "row", "line"))
        })))),
    yandex_info_ = list(args = list(body = body_raw), kinds = "raw"),
    bing_info_ = list(args = list(body = body_raw, agent = "bingbot"),
                      kinds = c("raw", "info_agent"), other = list(agent = "otherbot")),
    rep_directives_raw_ = list(args = list(body = body_raw), kinds = "raw"),
    rep_policy_compile_ = list(args = list(body = body_raw), kinds = "raw", answer = stats),
    rep_prepare_ = list(args = list(body = body_raw), kinds = "raw",
                        answer = function(x) c(stats(x$policy), x[c("directives", "validation")])),
    rep_policy_alive_ = list(
      args = list(policy = policy), kinds = "policy",
      exceptions = list(policy = outcomes(default = check(function(x) identical(x, FALSE))))),
    rep_policy_stats_ = list(args = list(policy = policy), kinds = "policy"),
    rep_policy_query_ = list(
      args = list(policy = policy, urls = "/p", agents = "examplebot"),
      kinds = c("policy", "query_urls", "query_agents"), other = list(agents = "otherbot"),
      missing = query_missing),
    rep_policy_explain_ = list(args = list(policy = policy, url = "/p", agent = "examplebot"),
                               kinds = c("policy", "one_bytes", "one_bytes")),
    rep_policy_info_ = list(args = list(policy = policy, agent = "examplebot"),
                            kinds = c("policy", "one_bytes")),
    rep_validation_raw_ = list(args = list(body = body_raw), kinds = "raw"),
    rep_rows_ = rep_rows_entry(),
    rep_explain_rows_ = list(
      args = list(bodies = list(body_raw), body_index = 1L, agents = "examplebot",
                  targets = "/p", policies = list(NULL)),
      kinds = c("rows_bodies", "integers", "rows_agents", "rows_targets", "rows_policies"),
      other = list(agents = "otherbot"),
      exceptions = list(
        body_index = list(two = "`targets` must have 2 elements (one per row), not 1."),
        bodies = list(two = "`policies` must be a list with one element per body."))),
    rep_usage_rows_ = list(
      args = list(bodies = list(body_raw), body_index = 1L, agents = "examplebot",
                  targets = "/p", policies = list(NULL), asked = 1L, n_rows = 1L),
      kinds = c("rows_bodies", "integers", "rows_agents", "rows_targets", "rows_policies",
                "usage_asked", "usage_rows"),
      other = list(agents = "otherbot"),
      exceptions = list(
        body_index = list(two = "`targets` must have 2 elements (one per row), not 1."),
        bodies = list(two = "`policies` must be a list with one element per body."))),
    rep_policy_usage_lines_ = list(args = list(policy = policy), kinds = "policy"),
    codes_fit_ = list(args = list(code = as.raw(1L), n = 1L), kinds = c("codes", "codes_n")),
    codes_join_ = list(args = list(codes = list(as.raw(1L)), at = 0L, offsets = 0L),
                       kinds = c("join_codes", "join_at", "join_offsets")),
    repeated_strings_ = list(args = list(base = "x", index = 0L),
                             kinds = c("repeated_base", "repeated_index"),
                             echo = list(base = identity)),
    request_targets_ = list(
      args = list(urls = "https://h/p"), kinds = "target_urls",
      missing = function(x) identical(x, NA_character_)),
    url_guesses_ = list(args = list(urls = "https://h/p"), kinds = "guess_urls"),
    url_origins_ = list(
      args = list(urls = "https://H.example:443/p", bare_hosts = FALSE),
      kinds = c("origin_urls", "routine_flag"),
      missing = function(x) identical(x, NA_character_)),
    url_sites_ = list(
      args = list(urls = "https://H.example:443/p", origins = "https://h.example"),
      kinds = c("origin_urls", "site_origins"),
      # A missing URL has no site (0); a missing origin matches no URL (NA).
      missing = function(x) identical(x, 0L) || identical(x, NA_integer_)),
    body_lines_ = list(args = list(body = body_raw, reading = "rep"),
                       kinds = c("raw", "reading_word")),
    reading_crawlers_ = list(args = list(reading = "yandex"), kinds = "reading_word"),
    # The REP reading's rows, through the table of the readings' operations.
    reading_rows_ = rep_rows_entry(list(reading = "rep"), "reading_word"),
    interleave_rows_ = list(
      args = list(parts = list(list(status = "evaluated", allowed = TRUE),
                               list(status = "unsupported_crawler"))),
      kinds = "answer_parts"),
    distinct_bodies_ = list(
      args = list(bodies = list(body_raw)), kinds = "rows_bodies",
      exceptions = list(bodies = list(two = check(function(x) identical(x, c(1L, 1L)))))),
    body_kinds_ = list(
      args = list(bodies = list(body_raw)), kinds = "rows_bodies",
      exceptions = list(bodies = list(two = check(function(x) identical(x, c("text", "text")))))),
    probe_paths_ = list(
      args = list(bodies = list(body_raw), extra = "/x"), kinds = c("rows_bodies", "probe_extra"),
      exceptions = list(bodies = list(two = probes_made))),
    bing_few_rows_ = rows_entry("bingbot", "otherbot"),
    rep_survey_compile_ = list(
      args = list(bodies = list(body_raw), questions = 1L), kinds = c("rows_bodies", "questions"),
      answer = function(x) c(lapply(x$pointers, stats), x[c("repaired", "usage_lines")]),
      exceptions = list(bodies = list(two = check(function(x) length(x$repaired) == 2L)))),
    rep_policy_selections_ = list(args = list(policies = list(policy), agents = "examplebot"),
                                  kinds = c("policy_list", "selection_agents")),
    survey_verdicts_ = list(
      args = list(answers = list(status = "evaluated", allowed = FALSE, line = 2L, rule = "/p"),
                  n_paths = 1L),
      kinds = c("verdict_answers", "survey_count")),
    survey_gather_ = list(args = list(parts = list("a", "b"), at = 2L),
                          kinds = c("gather_parts", "gather_at")),
    survey_tally_ = list(
      args = list(counts = NULL, answers = list(group = 1L, status = "evaluated", allowed = TRUE),
                  n_cells = 1L),
      kinds = c("tally_counts", "tally_answers", "survey_count"))
  )
  routines <- c(routines, prepared_entries("bing", "bingbot", "otherbot", list(agent = "bingbot")),
                prepared_entries("yandex", "Yandex", "OtherBot", list()))
  registered <- getDLLRegisteredRoutines("ruleward")$.Call
  arity <- vapply(registered, `[[`, 0L, "numParameters")
  names(arity) <- sub("^_ruleward_ruleward_", "", names(registered))
  # Routines still on their way in (listed here before they are registered)
  # wait for their registration.
  routines <- routines[names(routines) %in% names(arity)]
  # The WARC reader's routines keep a file open between calls, and a key
  # table numbers keys as they come, so the same call does not give the same
  # answer twice: test-warc.R checks their arguments.
  stateful <- c(warc_open_ = 1L, warc_feed_ = 3L, warc_want_ = 2L, warc_close_ = 1L,
                key_table_new_ = 0L, key_table_match_ = 3L)
  # The one-URL routines refuse nothing: anything but the plain question is
  # NA (rep_allowed()) or NULL (the verdict tables), sent on to the pipeline
  # (test-verdicts.R checks both).
  never_refuses <- c(rep_allowed_one_ = 3L, verdicts_one_ = 4L)
  # Columns into records takes a list of columns of any types: test-warc.R
  # checks what it refuses, beside the objects it makes.
  columns_in <- c(records_ = 2L)
  # The record starts of a file on disk answer for the file, not the
  # arguments alone: test-survey-warc-chunks.R checks their arguments.
  reads_files <- c(warc_chunk_starts_ = 2L)
  check_functions(routines, function(name) function(...) call_routine(name, ...))
  # The routine without arguments.
  expect_identical(unname(call_routine("bing_contract_info_")), unname(bing_contract()[-1]))

  # Every registered routine is in the table, with its arity.
  covered <- c(vapply(routines, function(r) length(r$args), 0L), bing_contract_info_ = 0L,
               stateful, never_refuses, columns_in, reads_files)
  expect_identical(sort(names(covered)), sort(names(arity)))
  expect_identical(covered[names(arity)], arity)
})

test_that("the nine report the last wrong argument", {
  # Every argument wrong, each in its own way: the message is the last one's.
  cases <- list(
    list("allowed_text_", list(1, 2, 3), not_one_string),
    list("allowed_text_", list(1, 2, "bot"),
         "Invalid input type, expected 'character' actual 'double'"),
    list("matching_line_text_", list(NULL, NULL, NULL), not_one_string),
    list("checked_batch_", list("x", 1.5, 1L, "y"),
         "Invalid input type, expected 'list' actual 'character'"),
    list("checked_batch_", list("x", 1.5, 1L, list()),
         "Invalid input type, expected 'character' actual 'integer'"),
    list("checked_batch_", list("x", 1.5, "Yandex", list()),
         "Invalid input type, expected 'integer' actual 'double'"),
    list("bing_eval_batch_", list(NULL, NULL, NULL, NULL),
         "Invalid input type, expected 'list' actual 'NULL'"),
    list("bing_eval_batch_", list(NULL, "1", "bingbot", list()),
         "Invalid input type, expected 'integer' actual 'character'"),
    list("bing_eval_batch_", list(NULL, 1L, "bingbot", list()),
         "Invalid input type, expected 'list' actual 'NULL'")
  )
  for (case in cases) {
    err <- tryCatch(do.call(call_routine, c(list(case[[1]]), case[[2]])), error = identity)
    expect_identical(conditionMessage(err), case[[3]], info = case[[1]])
  }
})

test_that("robots objects made by hand are refused by name", {
  fake <- structure(list(bytes = 1), class = "robots")
  no_status <- structure(list(bytes = raw(0), source = "x"), class = "robots")
  refused <- function(at) {
    sprintf(paste0("`%s` is a robots object without raw `bytes` and a known `status` ",
                   "(\"ok\", \"unavailable\", \"unreachable\", ...): make robots objects with ",
                   "robots_read(), robots_fetch() or robots_read_warc()."), at)
  }
  cases <- list(
    list(quote(rep_verdicts(fake, "/p", "examplebot")), "robots"),
    list(quote(yandex_verdicts(list(robots_read(I(body)), no_status), "/p")), "robots[[2]]"),
    list(quote(rep_directives(c(robots_read(I(body)), no_status))), "robots[[2]]"),
    list(quote(rep_explain(no_status, "/p", "examplebot")), "robots"),
    list(quote(rep_compile(fake)), "fake")
  )
  for (case in cases) {
    err <- tryCatch(eval(case[[1]]), error = identity)
    expect_identical(conditionMessage(err), refused(case[[2]]), info = deparse(case[[1]]))
  }
})
