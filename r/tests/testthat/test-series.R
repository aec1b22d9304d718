# What comes back has the shape of what went in: a ts keeps its tsp, a zoo
# or xts series its index and attributes, a matrix or data frame its names,
# every column estimated on its own.

test_that("a plain vector gives the library's floats, integers the same as doubles", {
  x <- sawtooth()
  periods <- dominant_period(x)
  expect_type(periods, "double")
  expect_identical(periods[1:5], c(0, 0, 0, 28, as.double(writeBin(28.251873, raw(), size = 4) |>
    readBin("numeric", size = 4))))
  expect_identical(dominant_period(as.integer(x)), periods)
  expect_identical(dominant_period(setNames(x, paste0("d", 1:200))), setNames(periods, paste0("d", 1:200)))
  expect_identical(dominant_period(double()), double())
  expect_identical(dominant_period(x, no_estimate = NA)[1:4], c(NA, NA, NA, 28))
  same_bits(dominant_period(x, sharpen = TRUE), dominant_period(x + 0, sharpen = TRUE))
})

test_that("ts, zoo and xts series keep their index and attributes", {
  x <- walk(240L, 9L)
  expected <- dominant_period(x)
  monthly <- stats::ts(x, start = c(2001, 4), frequency = 12)
  got <- dominant_period(monthly)
  expect_identical(attributes(got), attributes(monthly))
  expect_identical(as.vector(got), expected)

  skip_if_not_installed("zoo")
  days <- as.Date("2020-01-01") + 0:239
  z <- zoo::zoo(x, days)
  got <- dominant_period(z)
  expect_s3_class(got, "zoo")
  expect_identical(zoo::index(got), days)
  expect_identical(as.vector(zoo::coredata(got)), expected)

  skip_if_not_installed("xts")
  xs <- xts::xts(cbind(close = x, other = rev(x)), order.by = as.POSIXct(days, tz = "UTC"))
  xts::xtsAttributes(xs) <- list(source = "walk")
  got <- dominant_period(xs)
  expect_identical(attributes(got), attributes(xs))
  expect_identical(as.vector(got[, "close"]), expected)
  expect_identical(as.vector(got[, "other"]), dominant_period(rev(x)))
  expect_identical(xts::xtsAttributes(got), list(source = "walk"))
  expect_identical(as.vector(dominant_period(xs[, "close"])), expected)
})

test_that("matrices and data frames are estimated column by column, names kept", {
  a <- walk(150L, 1L)
  b <- walk(150L, 2L)
  m <- cbind(A = a, B = b)
  rownames(m) <- paste0("r", 1:150)
  got <- dominant_period(m, sharpen = TRUE)
  expect_identical(dimnames(got), dimnames(m))
  expect_identical(unname(got[, "B"]), dominant_period(b, sharpen = TRUE))

  frame <- data.frame(A = a, B = as.integer(round(b)), row.names = paste0("r", 1:150))
  got <- dominant_period(frame)
  expect_s3_class(got, "data.frame")
  expect_identical(names(got), c("A", "B"))
  expect_identical(row.names(got), row.names(frame))
  expect_identical(got$A, dominant_period(a))
  expect_identical(got$B, dominant_period(as.integer(round(b))))
  expect_error(dominant_period(data.frame(A = a, S = "x")), "column 'S' must hold numbers")

  skip_if_not_installed("data.table")
  table <- data.table::as.data.table(frame)
  got <- dominant_period(table)
  expect_s3_class(got, "data.table")
  expect_identical(got$A, dominant_period(a))
})

test_that("what is not a series of numbers is refused", {
  for (bad in list("1", TRUE, factor(1:3), as.Date("2020-01-01") + 0:3, list(1, 2), 1i)) {
    expect_error(dominant_period(bad), "must hold numbers")
  }
  expect_error(dominant_period(array(1, c(2, 2, 2))), "array of 3 dimensions")
  expect_error(dominant_period(1:10, sharpen = NA), "sharpen must be TRUE or FALSE")
  expect_error(dominant_period(1:10, threads = 0), "threads must be NULL")
  expect_error(dominant_period(1:10, na = "drop"), "na must be")
  expect_error(dominant_period(1:10, no_estimate = 1e300), "single-precision range")
})

test_that("threads give the same bits as one thread on a long series", {
  x <- walk(1200000L, 21L)
  one <- dominant_period(x, threads = 1L)
  expect_identical(dominant_period(x), one)
  expect_identical(dominant_period(x, threads = 3L), one)
  expect_identical(dominant_period(x, sharpen = TRUE, threads = 2L),
                   dominant_period(x, sharpen = TRUE, threads = 1L))
})
