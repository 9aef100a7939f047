# A misbehaving web server for the fetch tests (hostile_server.py, Python 3):
# gzip bombs, endless and dripping bodies, slow headers, rate limits, cut
# gzip streams, unusable redirects, HTML pages. One process per test run,
# on 127.0.0.1 only, stopped at the end of the run and, whatever happens,
# by itself after five minutes. Sites are host names under .localhost, as
# for the webfakes server: `hostile("bomb-8")` is a gzip body of 8 MiB.
hostile_state <- new.env(parent = emptyenv())

hostile_port <- function() {
  testthat::skip_if_not_installed("processx")
  python <- Sys.which("python3")
  testthat::skip_if(!nzchar(python), "the hostile server needs python3")
  testthat::skip_if_not(utils::compareVersion(curl::curl_version()$version, "7.78.0") >= 0,
                        "libcurl resolves *.localhost itself from 7.78.0 on")
  if (is.null(hostile_state$port)) {
    script <- testthat::test_path("hostile_server.py")
    # Archive files the resume routes serve, written there by the tests.
    files <- file.path(tempdir(), "hostile-files")
    dir.create(files, showWarnings = FALSE)
    hostile_state$files <- files
    proc <- processx::process$new(python, c(script, "--lifetime", "300", "--files", files),
                                  stdout = "|", stderr = NULL, cleanup = TRUE)
    withr::defer(proc$kill(), envir = testthat::teardown_env())
    proc$poll_io(10000)
    port <- proc$read_output_lines(n = 1L)
    testthat::skip_if(length(port) != 1L || !grepl("^[0-9]+$", port),
                      "the hostile server did not start")
    hostile_state$proc <- proc
    hostile_state$port <- port
  }
  hostile_state$port
}

hostile <- function(name) sprintf("http://%s.localhost:%s", name, hostile_port())

# How many requests the server has had for a site.
hostile_count <- function(name) {
  url <- sprintf("http://127.0.0.1:%s/count/%s", hostile_port(), name)
  as.integer(rawToChar(curl::curl_fetch_memory(url)$content))
}

# An archive file served by the resume routes: /resume/MODE/KEY/NAME.
hostile_file <- function(name, bytes) {
  hostile_port()
  writeBin(bytes, file.path(hostile_state$files, name))
  name
}
