# The resumable estimator: an external pointer to the library's stream,
# classed, whose protected object is the stream's saved state, kept current
# by the C code (estimator.cpp). saveRDS() therefore writes the state, and
# the estimator read back loads its stream from it on first use.

ostrivane_estimator <- function(sharpen = FALSE, no_estimate = 0) {
  check_flag(sharpen, "sharpen")
  as_estimator(.Call(ostrivane_r_estimator_new, sharpen), no_estimate)
}

ostrivane_estimator_from_raw <- function(bytes, no_estimate = 0) {
  if (!is.raw(bytes)) stop("bytes must be a raw vector, as as.raw(estimator) gives", call. = FALSE)
  handle <- .Call(ostrivane_r_estimator_load, bytes)
  if (is.integer(handle)) {
    stop(structure(
      class = c("ostrivane_state_error", "ostrivane_error", "error", "condition"),
      list(message = paste("cannot load the estimator state:",
                           .Call(ostrivane_r_error_text, handle)),
           call = NULL, code = handle)
    ))
  }
  as_estimator(handle, no_estimate)
}

as_estimator <- function(handle, no_estimate) {
  no_estimate <- no_estimate_argument(no_estimate)
  attr(handle, "no_estimate") <- no_estimate
  class(handle) <- "ostrivane_estimator"
  # The C code checks no_estimate the way every call does.
  invisible(.Call(ostrivane_r_estimator_peek, handle, double(), FALSE, no_estimate))
  handle
}

is_estimator <- function(x) inherits(x, "ostrivane_estimator")

check_estimator <- function(x) {
  if (!is_estimator(x)) stop("not an ostrivane estimator", call. = FALSE)
}

update.ostrivane_estimator <- function(object, x, na = c("fail", "skip"), ...) {
  # A live feed's plain double goes straight to the C code, which checks it;
  # anything else, or a refused sample (the estimator then unchanged), takes
  # the full path, which also words the error.
  if (missing(na) && is.double(x) && is.null(attributes(x))) {
    periods <- .Call(ostrivane_r_estimator_update, object, x, FALSE, attr(object, "no_estimate"))
    if (!is.object(periods)) return(periods)
  }
  feed(object, x, na, keep = TRUE)
}

peek <- function(object, ...) UseMethod("peek")

peek.ostrivane_estimator <- function(object, x, na = c("fail", "skip"), ...) {
  feed(object, x, na, keep = FALSE)
}

# update and peek: the samples checked by the C code, a refused one raising
# ostrivane_sample_error before the estimator changes.
feed <- function(object, x, na, keep) {
  skip <- na_policy(na)
  # A plain double, the common case of a live feed, needs no other check.
  plain <- is.double(x) && is.null(attributes(x))
  if (!plain) {
    x <- as_samples(x)
    if (!is.null(dim(x)) && NCOL(x) != 1L) {
      stop("x must be one series (a vector or a one-column series)", call. = FALSE)
    }
  }
  no_estimate <- attr(object, "no_estimate")
  periods <- if (keep) {
    .Call(ostrivane_r_estimator_update, object, x, skip, no_estimate)
  } else {
    .Call(ostrivane_r_estimator_peek, object, x, skip, no_estimate)
  }
  if (inherits(periods, "ostrivane_fault")) {
    position <- periods[[2L]]
    label <- index_label(x, position)
    # A refused call took nothing in: the count is the one before it.
    stream <- paste0("sample ", format(count(object) + position, scientific = FALSE), " of the stream")
    label <- if (is.null(label)) stream else paste0(label, ", ", stream)
    stop(sample_error(fault_text(periods, label), position, attr(periods, "value")))
  }
  if (!plain) attributes(periods) <- attributes(x)
  periods
}

count <- function(x, ...) UseMethod("count")

count.ostrivane_estimator <- function(x, ...) .Call(ostrivane_r_estimator_count, x)

copy <- function(x, ...) UseMethod("copy")

copy.ostrivane_estimator <- function(x, ...) {
  as_estimator(.Call(ostrivane_r_estimator_copy, x), attr(x, "no_estimate"))
}

as.raw.ostrivane_estimator <- function(x) .Call(ostrivane_r_estimator_save, x)

print.ostrivane_estimator <- function(x, ...) {
  sharpen <- .Call(ostrivane_r_estimator_sharpen, x)
  cat("<ostrivane estimator: ", format(count(x), scientific = FALSE), " samples, ",
      if (sharpen) "sharpened" else "not sharpened", ">\n", sep = "")
  invisible(x)
}
