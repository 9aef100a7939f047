# Makes the README's picture of the tester page (man/figures/app.png) from
# the running app: the bundled three-readings example, its first URL tested
# for adidxbot at the top (the REP reading disallows it by the * group,
# which the Bing reading never reads for adidxbot), the deciding line
# marked in the draft.
#   Rscript tools/app-screenshot.R [LIB] [DIR]
# LIB: a library holding ruleward (for example from tools/dev-install.sh).
# DIR: also save the page at 1,280 x 800 and on a 390 px wide phone there.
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
                                 height = 900)
app$wait_for_js("document.querySelector('.rw-reading-bing .rw-why') !== null")
app$wait_for_js("document.querySelector('#rw-gutter .rw-decides') !== null")
app$wait_for_idle(duration = 500)
app$get_screenshot(out, selector = "viewport", delay = 0.5, screenshot_args = list(scale = 0.75))
cat(sprintf("%s: %s bytes\n", out, format(file.size(out), big.mark = ",")))
if (length(args) >= 2L) {
  shots <- args[[2L]]
  dir.create(shots, showWarnings = FALSE, recursive = TRUE)
  unlink(file.path(shots, c("app-1280x800.png", "app-1280x800-table.png", "app-390.png",
                            "app-390-full.png")))
  app$set_window_size(1280, 800)
  app$wait_for_idle(duration = 500)
  app$get_screenshot(file.path(shots, "app-1280x800.png"), selector = "viewport", delay = 0.5)
  app$run_js("document.getElementById('rw-results').scrollIntoView()")
  app$get_screenshot(file.path(shots, "app-1280x800-table.png"), selector = "viewport", delay = 0.5)
  app$set_window_size(390, 844)
  app$run_js("window.scrollTo(0, 0)")
  app$wait_for_idle(duration = 500)
  app$get_screenshot(file.path(shots, "app-390.png"), selector = "viewport", delay = 0.5)
  app$get_screenshot(file.path(shots, "app-390-full.png"), selector = "html", delay = 0.5)
  cat(sprintf("%s\n", list.files(shots, "^app-.*png$", full.names = TRUE)))
}
app$stop()
