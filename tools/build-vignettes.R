# Builds the vignettes against an installed copy of the package into
# inst/doc (HTML, the source and its R code) with their index in
# build/vignette.rds, where R CMD INSTALL looks for built vignettes: installing
# again (the compiled objects are reused) puts them where vignette() finds
# them.
#   Rscript tools/build-vignettes.R LIB
args <- commandArgs(trailingOnly = TRUE)
lib <- normalizePath(args[[1L]])
.libPaths(c(lib, .libPaths()))
out <- normalizePath(file.path("inst", "doc"), mustWork = FALSE)
dir.create(out, recursive = TRUE, showWarnings = FALSE)
sources <- list.files("vignettes", pattern = "\\.Rmd$", full.names = TRUE)
index <- data.frame(File = basename(sources), Title = "", PDF = "", R = "",
                    stringsAsFactors = FALSE)
index$Depends <- I(rep(list("ruleward"), length(sources)))
index$Keywords <- I(rep(list(character()), length(sources)))
for (k in seq_along(sources)) {
  src <- sources[[k]]
  name <- tools::file_path_sans_ext(basename(src))
  message("  vignette ", name)
  work <- tempfile("vignette-")
  dir.create(work)
  file.copy(src, work)
  # A fresh process per vignette, so that nothing of one leaks into the next.
  status <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(sprintf(
    ".libPaths(c(%s, .libPaths())); rmarkdown::render(%s, quiet = TRUE); invisible(knitr::purl(%s, output = %s, quiet = TRUE))",
    deparse(lib), deparse(file.path(work, basename(src))), deparse(file.path(work, basename(src))),
    deparse(file.path(work, paste0(name, ".R")))))))
  if (status != 0L) stop("vignette ", name, " failed to build")
  file.copy(file.path(work, paste0(name, c(".html", ".R", ".Rmd"))), out, overwrite = TRUE)
  unlink(work, recursive = TRUE)
  lines <- readLines(src, encoding = "UTF-8")
  entry <- grep("%\\\\VignetteIndexEntry\\{", lines, value = TRUE)[1L]
  index$Title[k] <- sub(".*%\\\\VignetteIndexEntry\\{(.*)\\}.*", "\\1", entry)
  index$PDF[k] <- paste0(name, ".html")
  index$R[k] <- paste0(name, ".R")
}
dir.create("build", showWarnings = FALSE)
saveRDS(index, file.path("build", "vignette.rds"))
