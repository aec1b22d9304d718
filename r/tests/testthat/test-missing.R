# Missing and impossible samples: refused with a condition naming the first
# one, or, with na = "skip", left out of the series.

test_that("a refused sample is named by position, index and kind", {
  x <- walk(50L, 6L)
  cases <- list(
    list(replace(x, 7L, NA), "^sample 7 is NA$"),
    list(replace(x, 8L, NaN), "^sample 8 is NaN$"),
    list(replace(x, 9L, Inf), "^sample 9 is Inf$"),
    list(replace(x, 10L, -Inf), "^sample 10 is -Inf$"),
    list(replace(x, 11L, 1e39), "^sample 11 is 1e\\+39, beyond the single-precision range$"),
    list(replace(as.integer(x), 12L, NA), "^sample 12 is NA$"),
    list(replace(x, c(3L, 5L), c(Inf, NA)), "^sample 3 is Inf$"),
    list(stats::ts(replace(x, 13L, NA), start = 1990), "^sample 13 \\(index 2002\\) is NA$")
  )
  for (case in cases) {
    err <- expect_error(dominant_period(case[[1]]), class = "ostrivane_sample_error")
    expect_match(conditionMessage(err), case[[2]])
  }
  err <- tryCatch(dominant_period(replace(x, 11L, 1e39)), ostrivane_error = identity)
  expect_identical(err$position, 11)
  expect_identical(err$value, 1e39)
  # The largest doubles that round to the largest float are samples.
  expect_silent(dominant_period(replace(x, 11L, 3.4028235e38)))

  skip_if_not_installed("xts")
  days <- as.Date("2021-03-01") + 0:49
  xs <- xts::xts(cbind(a = x, b = replace(x, 4L, NaN)), order.by = days)
  expect_error(dominant_period(xs), "^column 'b': sample 4 \\(index 2021-03-04\\) is NaN$",
               class = "ostrivane_sample_error")
})

test_that("skip leaves NA and NaN out and gives no_estimate at their rows", {
  x <- walk(300L, 8L)
  holes <- c(1L, 2L, 40L, 41L, 42L, 300L)
  gappy <- replace(x, holes, c(NA, NaN, NA, NA, NaN, NA))
  for (sharpen in c(FALSE, TRUE)) {
    got <- dominant_period(gappy, sharpen = sharpen, na = "skip", no_estimate = NA)
    expected <- rep(NA_real_, 300L)
    expected[-holes] <- dominant_period(x[-holes], sharpen = sharpen, no_estimate = NA)
    expect_identical(got, expected)
  }
  expect_identical(dominant_period(c(NA, NaN), na = "skip"), c(0, 0))
  # Infinite samples are never missing values: refused either way.
  expect_error(dominant_period(replace(x, 5L, Inf), na = "skip"), "sample 5 is Inf")
  # Each column of a matrix skips its own.
  m <- cbind(gappy, x)
  got <- dominant_period(m, na = "skip")
  expect_identical(got[, 2], dominant_period(x))
  expect_identical(got[, 1], dominant_period(gappy, na = "skip"))
})
