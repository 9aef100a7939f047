#' Request targets: how every reading reads a URL
#'
#' Turns URLs into the request targets the readings evaluate: the path with
#' its query, without scheme, authority and fragment. The three readings read
#' every URL input by this one rule, so they always answer the same question:
#'
#' | input | read as | target |
#' |---|---|---|
#' | `"https://a.example/p?q#f"` | a URL | `"/p?q"` |
#' | `"https://a.example"`, `"https://a.example?q"` | a URL without a path | `"/"`, `"/?q"` |
#' | `"//a.example/p"` | a URL without its scheme (RFC 3986) | `"/p"` |
#' | `"/p?q#f"` | a path | `"/p?q"` |
#' | `"a.example/p"`, `"a.example"` | host and path, with a warning | `"/p"`, `"/"` |
#'
#' The authority runs from `://` (or from `//`) to the first `/`, `?` or
#' `;`; the target from there to the first `#`, with a `/` put before one that
#' starts with `?` or `;`. Text that is neither a path nor a URL with a
#' scheme (`"a.example/p"`, `"p.html"`, `"mailto:x"`) is read as a host
#' followed by a path: every function that takes URLs warns about such
#' inputs, naming the first and what it was read as, since a path was
#' probably meant to start with `/` or a URL to have its scheme.
#'
#' Nothing is decoded, escaped or normalised, and no byte is changed: a URL
#' that is not UTF-8 text (Latin-1 bytes, or a string marked `"bytes"`)
#' gives the target's bytes as they are, with the URL's declared encoding.
#' The readings compare the target with their patterns each by its own rule:
#' the REP reading in the form RFC 9309 compares (escapes of unreserved
#' characters decoded, see [rep_verdicts()]), the Yandex and Bing readings
#' byte for byte.
#'
#' @param urls A character vector of URLs or paths.
#' @return A character vector of the same length: the request targets (`NA`
#'   for `NA`).
#' @export
#' @examples
#' request_target(c("https://example.com", "https://example.com/a/b?c=d#top",
#'                  "https://example.com?q=1", "//example.com/x", "/a?b#c"))
#' request_target("example.com/no-scheme")   # read as host and path, with a warning
request_target <- function(urls) {
  urls <- check_character(urls, "urls")
  targets_of(warn_url_guesses(urls, "urls"))
}
