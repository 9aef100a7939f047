# Makes the README's picture of the tester page (man/figures/app.png) from
# the running app: the bundled three-readings example, a row where the
# readings disagree selected, its deciding line highlighted.
#   Rscript tools/app-screenshot.R [LIB]
# LIB: a library holding ruleward (for example from tools/dev-install.sh).
# Needs shinytest2, chromote and Chromium (CHROMOTE_CHROME, /usr/bin/chromium
# by default).
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) .libPaths(c(normalizePath(args[[1]]), .libPaths()))
if (!nzchar(Sys.getenv("CHROMOTE_CHROME"))) Sys.setenv(CHROMOTE_CHROME = "/usr/bin/chromium")
Sys.setenv(NOT_CRAN = "true")
out <- file.path("man", "figures", "app.png")
dir.create(dirname(out), showWarnings = FALSE, recursive = TRUE)
unlink(out)

dir <- tempfile("robots-app")
dir.create(dir)
on.exit(unlink(dir, recursive = TRUE))
writeLines("ruleward::robots_app()", file.path(dir, "app.R"))
app <- shinytest2::AppDriver$new(dir, load_timeout = 60000, timeout = 20000, width = 1280,
                                 height = 1450)
app$set_inputs(disagree_only = TRUE)
app$click(selector = paste0("#rw-results tr[data-url='https://example.org/private/report']",
                            "[data-agent='adidxbot'][data-reading='bing']"))
app$wait_for_js("document.querySelector('.rw-view-rep .rw-decides') !== null")
app$run_js("document.getElementById('rw-results').scrollIntoView()")
app$get_screenshot(out, selector = "html", delay = 0.5, screenshot_args = list(scale = 0.75))
app$stop()
cat(sprintf("%s: %s bytes\n", out, format(file.size(out), big.mark = ",")))
