# The survey's table: its columns, empty and in full, and the object made of
# them. Every survey file builds on these; they call none of them.

survey_table <- function(columns, question, rerun = 0L) {
  out <- as_table(columns)
  class(out) <- c("robots_survey", "data.frame")
  attr(out, "agent") <- question$agents
  attr(out, "urls") <- question$paths
  attr(out, "readings") <- question$readings
  attr(out, "rerun_chunks") <- as.integer(rerun)
  out
}

survey_columns <- c("site", "agent", "reading", "access", "blocked_paths", "root_line",
                    "root_rule", "blocking_lines", "parse_status", "problem_lines", "size",
                    "truncated", "status")

# The published method adds a class per row and one per site.
survey_published_columns <- c("disallow", "outcome")

survey_empty_columns <- function(published = FALSE) {
  out <- list(site = character(), agent = character(), reading = character(),
              access = character(), blocked_paths = character(), root_line = integer(),
              root_rule = character(), blocking_lines = character(),
              parse_status = character(), problem_lines = integer(), size = double(),
              truncated = logical(), status = character())
  if (published) out <- c(out, list(disallow = character(), outcome = character()))
  out
}

# The value of `expr`, or NULL where it fails or warns.
survey_quietly <- function(expr) {
  tryCatch(expr, error = function(e) NULL, warning = function(w) NULL)
}

