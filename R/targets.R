#' Request targets of absolute URLs
#'
#' Turns absolute URLs into the request targets that [yandex_verdicts()] and
#' [bing_verdicts()] evaluate: the path with its query, without scheme, authority
#' and fragment. Nothing is decoded, escaped or normalised, and no byte is
#' changed: a URL that is not UTF-8 text (Latin-1 bytes, or a string marked
#' `"bytes"`) gives the target's bytes as they are, with the URL's declared
#' encoding.
#'
#' The fragment is cut at the first `#`; the URL must then contain `://`, and
#' the authority after it runs to the first `/` or `?`. A URL without a path
#' gets `"/"`, one that starts its query right after the authority gets `"/"`
#' before the `?`.
#'
#' @param urls A character vector of absolute URLs.
#' @return A character vector of the same length: the request targets, `NA`
#'   where a URL has no `://` (and for `NA`).
#' @export
#' @examples
#' request_target(c("https://example.com", "https://example.com/a/b?c=d#top",
#'                  "https://example.com?q=1", "example.com/no-scheme"))
request_target <- function(urls) {
  urls <- check_character(urls, "urls")
  .Call(`_ruleward_ruleward_request_targets_`, urls, FALSE)
}
