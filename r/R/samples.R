# What every estimating function checks before it calls the library: the
# arguments, the kind of series, and the words of a refused sample. The
# samples themselves are checked once, in the package's C code (samples.cpp).

fault_kinds <- c("NA", "NaN", "infinite", "beyond the single-precision range")

# The condition for a refused sample: class ostrivane_sample_error, with the
# sample's position (from 1) and value, so callers can catch and inspect it.
sample_error <- function(message, position, value, call = NULL) {
  structure(
    class = c("ostrivane_sample_error", "ostrivane_error", "error", "condition"),
    list(message = message, call = call, position = position, value = value)
  )
}

# "sample 3 (index 2020-01-03) is NA" for a fault found at `position`,
# `label` the index or name of that sample or NULL.
fault_text <- function(fault, label = NULL) {
  kind <- fault[[1L]]
  value <- attr(fault, "value")
  what <- switch(kind,
    "NA",
    "NaN",
    if (value > 0) "Inf" else "-Inf",
    paste0(format(value, digits = 15), ", beyond the single-precision range")
  )
  where <- if (length(label) == 1L && !is.na(label) && nzchar(label)) {
    paste0(" (", label, ")")
  } else {
    ""
  }
  paste0("sample ", format(fault[[2L]], scientific = FALSE), where, " is ", what)
}

na_policy <- function(na) {
  if (!is.character(na) || length(na) < 1L || !(na[[1L]] %in% c("fail", "skip"))) {
    stop("na must be \"fail\" or \"skip\"", call. = FALSE)
  }
  na[[1L]] == "skip"
}

threads_argument <- function(threads) {
  if (is.null(threads)) return(0L)
  if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) ||
      threads < 1 || threads != floor(threads) || threads > .Machine$integer.max) {
    stop("threads must be NULL or a whole number of at least 1", call. = FALSE)
  }
  as.integer(threads)
}

# A number or NA, as a double, for the results without an estimate; the C
# code holds it to the single-precision range.
no_estimate_argument <- function(no_estimate) {
  if (length(no_estimate) != 1L || !(is.numeric(no_estimate) || identical(no_estimate, NA))) {
    stop("no_estimate must be one number or NA", call. = FALSE)
  }
  as.double(no_estimate)
}

# The samples as R hands them to the C code: double or integer storage
# unchanged; NA alone (a logical NA, or a vector of them) is missing samples.
# Factors, logicals and dates are not prices.
as_samples <- function(x, what = "x") {
  if (is.logical(x) && is.null(attributes(x)) && all(is.na(x))) return(as.double(x))
  check_samples(x, what)
}

check_samples <- function(x, what = "x") {
  if (!(typeof(x) %in% c("double", "integer")) ||
      inherits(x, c("factor", "Date", "POSIXt", "difftime"))) {
    kind <- if (inherits(x, "factor")) "factor" else class(x)[[1L]]
    stop(sprintf("%s must hold numbers (a numeric or integer series), not %s", what,
                 if (typeof(x) %in% c("double", "integer")) kind else typeof(x)),
         call. = FALSE)
  }
  if (is.complex(x)) stop(what, " must hold real numbers", call. = FALSE)
  invisible(x)
}

# The index label of row `row` of x, for messages: the date of a zoo or xts
# series, the time of a ts, a name or a row name; NULL when it has none.
index_label <- function(x, row) {
  label <- tryCatch({
    if (inherits(x, "zoo")) {
      format(zoo::index(x)[row])
    } else if (stats::is.ts(x)) {
      format(stats::time(x)[row])
    } else if (is.data.frame(x)) {
      rn <- attr(x, "row.names")
      if (is.character(rn)) rn[row] else NULL
    } else if (!is.null(dim(x))) {
      rownames(x)[row]
    } else {
      names(x)[row]
    }
  }, error = function(e) NULL)
  if (is.null(label)) NULL else paste("index", label)
}
