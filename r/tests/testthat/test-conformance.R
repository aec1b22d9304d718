# The library's conformance vectors, bit for bit, through every way the
# package reaches the estimator. The few cases with NaN or infinite samples
# hold the library's own handling of them, which the package never reaches:
# it refuses such samples (see test-missing.R), and so it does here.

finite_cases <- function() Filter(function(case) all(is.finite(case$input)), conformance_vectors())

test_that("dominant_period gives the library's bits on every finite conformance case", {
  for (case in finite_cases()) {
    for (threads in list(1L, NULL, 4L)) {
      periods <- dominant_period(case$input, sharpen = case$sharpen, threads = threads)
      same_bits(periods, case$expected)
    }
  }
})

test_that("the estimator gives the library's bits on every finite conformance case", {
  cases <- finite_cases()
  for (k in seq_along(cases)) {
    case <- cases[[k]]
    n <- length(case$input)
    # A cut that moves with the case, as the native hosts choose theirs.
    cut <- min(n, c(0L, 1L, 47L, 48L, 49L, n %/% 2L, n)[(k - 1L) %% 7L + 1L])
    first <- ostrivane_estimator(sharpen = case$sharpen)
    head <- update(first, case$input[seq_len(cut)])
    resumed <- ostrivane_estimator_from_raw(as.raw(first))
    tail <- update(resumed, case$input[seq_len(n - cut) + cut])
    same_bits(c(head, tail), case$expected)
  }
})

test_that("the cases with non-finite samples are refused, not estimated", {
  cases <- Filter(function(case) !all(is.finite(case$input)), conformance_vectors())
  expect_gt(length(cases), 0L)
  for (case in cases) {
    expect_error(dominant_period(case$input, sharpen = case$sharpen), class = "ostrivane_sample_error")
  }
})
