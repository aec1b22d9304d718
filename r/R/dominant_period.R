# The period of the dominant cycle at every sample of x, column by column.
dominant_period <- function(x, sharpen = FALSE, no_estimate = 0, na = c("fail", "skip"),
                            threads = NULL) {
  skip <- na_policy(na)
  threads <- threads_argument(threads)
  check_flag(sharpen, "sharpen")
  if (is.data.frame(x)) return(dominant_period_frame(x, sharpen, no_estimate, skip, threads))
  x <- as_samples(x)
  rows <- if (is.null(dim(x))) length(x) else nrow(x)
  if (!is.null(dim(x)) && length(dim(x)) != 2L) {
    stop("x must be a vector, a series or a matrix, not an array of ", length(dim(x)),
         " dimensions", call. = FALSE)
  }
  periods <- estimate_columns(x, rows, sharpen, no_estimate, skip, threads,
                              column_name = function(j) colnames(x)[j])
  # Whatever x carries (names, dim and dimnames, a ts's tsp, a zoo or xts
  # series' index and class) the results carry too.
  attributes(periods) <- attributes(x)
  periods
}

check_flag <- function(value, name) {
  if (!is.logical(value) || length(value) != 1L || is.na(value)) {
    stop(name, " must be TRUE or FALSE", call. = FALSE)
  }
}

check_length <- function(rows) {
  if (rows > .Machine$integer.max) {
    stop("a series holds at most ", .Machine$integer.max, " samples, not ",
         format(rows, scientific = FALSE), call. = FALSE)
  }
}

# The library's results for every column of x (column-major, `rows` samples
# each); a refused sample raises ostrivane_sample_error naming its column.
estimate_columns <- function(x, rows, sharpen, no_estimate, skip, threads, column_name,
                             labels = x) {
  check_length(rows)
  periods <- .Call(ostrivane_r_dominant_period, x, as.double(rows), sharpen, skip,
                   no_estimate_argument(no_estimate), threads)
  if (inherits(periods, "ostrivane_fault")) {
    column <- periods[[3L]]
    position <- periods[[2L]]
    text <- fault_text(periods, index_label(labels, position))
    if (!is.null(dim(labels)) || is.data.frame(labels)) {
      name <- column_name(column)
      text <- paste0("column ", if (is.null(name) || is.na(name) || !nzchar(name)) {
        column
      } else {
        paste0("'", name, "'")
      }, ": ", text)
    }
    stop(sample_error(text, position, attr(periods, "value")))
  }
  periods
}

# A data frame (or data.table) column by column, names and row names kept.
dominant_period_frame <- function(x, sharpen, no_estimate, skip, threads) {
  columns <- lapply(seq_along(x), function(j) {
    tryCatch(as.vector(as_samples(x[[j]])), error = function(e) {
      stop(sprintf("column '%s' must hold numbers, not %s", names(x)[j],
                   if (is.factor(x[[j]])) "a factor" else class(x[[j]])[[1L]]),
           call. = FALSE)
    })
  })
  rows <- nrow(x)
  samples <- if (length(x) == 0L) double() else unlist(columns, use.names = FALSE)
  periods <- estimate_columns(samples, rows, sharpen, no_estimate, skip, threads,
                              column_name = function(j) names(x)[j], labels = x)
  out <- x
  for (j in seq_along(x)) out[[j]] <- periods[(j - 1L) * rows + seq_len(rows)]
  out
}
