# ---- Who may use the page ---------------------------------------------------

# Why a request (the page's, or its websocket's) is refused, NULL when it is
# not. The Host a request names must be one the page is served as, exactly:
# on a loopback address, that address or `localhost`, with the port the page
# listens on (httpuv gives it as SERVER_PORT); a name that only looks local
# (`127.attacker.example`, pointed at 127.0.0.1 by a rebinding page) is not
# one. Any other listening address serves only the names given in
# `allowed_hosts`. A browser names the page a connection comes from in
# Origin: only the page's own origin, the accepted host and port, may use
# the app; any other page, another port of this machine included, is
# refused. A request without an Origin (not from a web page) is let
# through; so is one without a Host, which no browser sends.
origin_refusal <- function(request, listen, allowed_hosts = character()) {
  host <- ascii_lower(request$HTTP_HOST %||% "")
  origin <- request$HTTP_ORIGIN %||% ""
  port <- request$SERVER_PORT %||% ""
  if (nzchar(host) && !host_trusted(host, app_host_names(listen, allowed_hosts), port)) {
    return(sprintf(paste0("robots_app(): refused a request for host %s: the page is served ",
                          "as %s only."), show_string(host),
                   paste(app_host_names(listen, allowed_hosts), collapse = ", ")))
  }
  if (!nzchar(origin)) return(NULL)
  scheme <- ascii_lower(sub("^([A-Za-z][A-Za-z0-9+.-]*)://.*$", "\\1", origin))
  from <- ascii_lower(sub("^[A-Za-z][A-Za-z0-9+.-]*://", "", origin))
  if (scheme %in% c("http", "https") && identical(from, host)) return(NULL)
  sprintf(paste0("robots_app(): refused a connection from the page at %s: the tester ",
                 "answers only its own page (%s)."), show_string(origin), show_string(host))
}

# `allowed_hosts` as the page keeps it: host names, lower-cased; required
# when the page listens beyond the loopback address.
check_allowed_hosts <- function(x, host) {
  x <- if (is.null(x)) character() else check_character(x, "allowed_hosts")
  if (anyNA(x) || any(!grepl("^([A-Za-z0-9._-]+|\\[[0-9A-Fa-f:.]+\\])(:[0-9]+)?$", x))) {
    stop("`allowed_hosts` must hold host names such as \"tester.internal\" or ",
         "\"tester.internal:8080\", not URLs.", call. = FALSE)
  }
  if (!length(app_host_names(host, x))) {
    stop(sprintf(paste0("robots_app(): `host` = %s listens beyond this machine's loopback ",
                        "address: give the names the page is reached by in `allowed_hosts` ",
                        "(e.g. allowed_hosts = \"tester.internal\")."), show_string(host)),
         call. = FALSE)
  }
  ascii_lower(x)
}

# The host names the page is served as: a loopback address and the name
# that resolves to it, or, on any other address, the names the person gave.
app_host_names <- function(listen, allowed_hosts = character()) {
  listen <- ascii_lower(gsub("^\\[|\\]$", "", listen))
  own <- if (listen == "localhost") {
    c("localhost", "127.0.0.1", "[::1]")
  } else if (listen == "::1") {
    c("[::1]", "localhost")
  } else if (listen == "127.0.0.1") {
    c("127.0.0.1", "localhost")
  } else if (is_loopback_literal(listen)) {
    listen
  } else {
    character()
  }
  unique(c(own, ascii_lower(allowed_hosts)))
}

# An IPv4 loopback address written as four decimal numbers (127.x.y.z).
is_loopback_literal <- function(x) {
  parts <- strsplit(x, ".", fixed = TRUE)[[1L]]
  length(parts) == 4L && all(grepl("^[0-9]{1,3}$", parts)) && parts[[1L]] == "127" &&
    all(as.integer(parts) <= 255L)
}

# Whether a Host header names one of `names` at the page's port. A name
# given with a port (a proxy's "tester.internal:443") must match as given;
# one without matches at the page's own port, or with no port at all (the
# scheme's default, as a proxy in front of the page may send).
host_trusted <- function(host, names, port) {
  if (!length(names)) return(FALSE)
  pattern <- "^(\\[[0-9a-f:.]+\\]|[^:]+)(?::([0-9]+))?$"
  m <- regmatches(host, regexec(pattern, host, perl = TRUE))[[1L]]
  if (!length(m)) return(FALSE)
  name <- m[[2L]]
  given <- m[[3L]]
  if (host %in% names[grepl(":[0-9]+$", names)]) return(TRUE)
  bare <- names[!grepl(":[0-9]+$", names)]
  name %in% bare && (!nzchar(given) || !nzchar(port) || identical(given, as.character(port)))
}
