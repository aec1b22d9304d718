# Many series in one long table: each group of rows (one symbol, or one
# value of several key columns) is its own series, taken in `order`. The
# grouping is the library's grouped call (grouped.cpp); here the keys only
# become group numbers and the order column a sequence of rows.

dominant_period_by <- function(data, by, value = "close", order = NULL, sharpen = FALSE,
                               no_estimate = 0, na = c("fail", "skip"), threads = NULL) {
  if (!is.data.frame(data)) stop("data must be a data frame or data.table", call. = FALSE)
  skip <- na_policy(na)
  threads <- threads_argument(threads)
  check_flag(sharpen, "sharpen")
  if (!is.character(by) || length(by) < 1L || anyNA(by)) {
    stop("by must name one or more columns", call. = FALSE)
  }
  if (!is.character(value) || length(value) != 1L || is.na(value)) {
    stop("value must name one column", call. = FALSE)
  }
  if (!is.null(order) && (!is.character(order) || length(order) != 1L || is.na(order))) {
    stop("order must be NULL or name one column", call. = FALSE)
  }
  for (role in c("by", "value", "order")) {
    names <- get(role)
    unknown <- setdiff(names, names(data))
    if (length(unknown)) {
      stop(sprintf("%s: no column %s in data (its columns: %s)", role,
                   paste0("'", unknown, "'", collapse = ", "),
                   paste0("'", names(data), "'", collapse = ", ")), call. = FALSE)
    }
  }
  if (value %in% by) stop(sprintf("column '%s' is both a key (by) and the value", value), call. = FALSE)
  samples <- data[[value]]
  samples <- tryCatch(as_samples(samples), error = function(e) {
    stop(sprintf("value column '%s' must hold numbers, not %s", value,
                 if (is.factor(samples)) "a factor" else class(samples)[[1L]]), call. = FALSE)
  })
  rows <- nrow(data)
  check_length(rows)

  keys <- group_keys(data, by)
  sequence <- NULL
  if (!is.null(order)) {
    when <- data[[order]]
    missing <- which(is.na(when))
    if (length(missing)) {
      stop(sprintf("order column '%s' has no value at row %s", order, row_label(data, missing[1L])),
           call. = FALSE)
    }
    # Stable: rows with equal order values keep their row order.
    sequence <- base::order(when, method = "radix")
  }
  periods <- .Call(ostrivane_r_dominant_period_by, as.vector(samples), keys$codes,
                   length(keys$first), sequence, sharpen, skip, no_estimate_argument(no_estimate), threads)
  if (inherits(periods, "ostrivane_fault")) {
    row <- attr(periods, "row")
    group <- paste(vapply(by, function(column) format(data[[column]][row]), ""), collapse = ":")
    text <- fault_text(periods, paste("row", row_label(data, row)))
    stop(sample_error(sprintf("group '%s': %s", group, text), periods[[2L]],
                      attr(periods, "value")))
  }
  periods
}

# Each row's group as 1, 2, ... in the order the groups first appear, and
# the first row of each; a missing key (NA) is a key of its own.
group_keys <- function(data, by) {
  codes <- NULL
  for (column in by) {
    key <- data[[column]]
    if (is.factor(key)) key <- as.integer(key)
    one <- match(key, unique(key))
    codes <- if (is.null(codes)) one else {
      # Two codes as one number, exact in a double for any table R holds.
      combined <- (codes - 1) * (max(one) + 1) + one
      match(combined, unique(combined))
    }
  }
  if (is.null(codes)) codes <- integer()
  list(codes = as.integer(codes), first = which(!duplicated(codes)))
}

row_label <- function(data, row) {
  names <- attr(data, "row.names")
  if (is.character(names)) paste0("'", names[row], "'") else format(row, scientific = FALSE)
}
