# One version of a site's file kept by robots_fetch(history = ): a one-row
# robots_history table becomes the robots object it recorded; anything else
# is left for robots_input() to read.
history_as_robots <- function(x, arg) {
  x
}
