# The folder of real robots.txt files for the R benchmarks: the folder given
# on the command line, else $RULEWARD_CORPUS, else the shared corpus beside
# the repository (benchmarks run from the repository's top). "" when none
# of them exists.
bench_corpus <- function(given = NULL) {
  candidates <- c(given, Sys.getenv("RULEWARD_CORPUS"), file.path("..", "shared", "corpus", "real"))
  candidates <- candidates[nzchar(candidates) & dir.exists(candidates)]
  if (length(candidates)) candidates[[1L]] else ""
}

# The shared verdict-speed workload (../shared/bench/workload.R), sourced
# from beside the repository whether the benchmark runs from the
# repository's top or from its own folder.
source_workload <- function(script) {
  file <- file.path(dirname(script), "..", "..", "shared", "bench", "workload.R")
  if (!file.exists(file)) file <- file.path("..", "shared", "bench", "workload.R")
  source(file)
}
