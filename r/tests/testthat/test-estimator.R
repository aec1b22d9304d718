# The resumable estimator: every way of feeding a series gives the batch
# call's bits, its state travels as bytes and through saveRDS, and nothing
# that is refused changes it.

# Feeds x to a fresh estimator along a plan: chunk lengths, each chunk
# followed by an action ("update", "copy": continue on a copy, "raw":
# continue on a raw round trip, "peek": look at the next sample first).
feed_plan <- function(x, sharpen, chunks, action) {
  est <- ostrivane_estimator(sharpen = sharpen)
  out <- double()
  at <- 0L
  for (size in chunks) {
    size <- min(size, length(x) - at)
    part <- x[at + seq_len(size)]
    if (action == "peek" && size >= 1L) {
      looked <- peek(est, part)
      expect_identical(count(est), as.double(at))
    }
    got <- update(est, part)
    if (action == "peek" && size >= 1L) expect_identical(looked, got)
    out <- c(out, got)
    at <- at + size
    if (action == "copy") {
      twin <- copy(est)
      update(est, 1e6)  # the original goes its own way; the copy must not follow
      est <- twin
    } else if (action == "raw") {
      est <- ostrivane_estimator_from_raw(as.raw(est))
    }
  }
  expect_identical(count(est), as.double(length(x)))
  out
}

test_that("every split into updates, copies and raw round trips equals the batch", {
  x <- walk(700L, 7L)
  plans <- list(
    singles = rep(1L, 700L),
    blocks = rep(48L, 15L),
    around_blocks = rep(c(47L, 49L, 0L, 2L), 20L),
    halves = c(350L, 350L),
    empty_first = c(0L, 700L),
    whole = 700L
  )
  for (sharpen in c(FALSE, TRUE)) {
    batch <- dominant_period(x, sharpen = sharpen)
    for (name in names(plans)) {
      for (action in c("update", "copy", "raw", "peek")) {
        expect_identical(feed_plan(x, sharpen, plans[[name]], action), batch,
                         info = paste(name, action, sharpen))
      }
    }
  }
})

test_that("peek of one or many samples leaves the estimator unchanged", {
  x <- walk(300L, 3L)
  est <- ostrivane_estimator()
  update(est, x[1:200])
  saved <- as.raw(est)
  expect_identical(peek(est, x[201]), dominant_period(x[1:201])[201])
  expect_identical(peek(est, x[201:300]), dominant_period(x)[201:300])
  expect_identical(as.raw(est), saved)
})

test_that("saveRDS carries the estimator to a new R process with the same bits", {
  x <- walk(500L, 11L)
  for (sharpen in c(FALSE, TRUE)) {
    est <- ostrivane_estimator(sharpen = sharpen, no_estimate = NA)
    update(est, x[1:321])
    file <- tempfile(fileext = ".rds")
    results <- tempfile(fileext = ".rds")
    saveRDS(est, file)
    script <- tempfile(fileext = ".R")
    literal <- function(value) paste(deparse(value), collapse = " ")
    writeLines(c(
      sprintf(".libPaths(%s)", literal(.libPaths())),
      "library(ostrivane)",
      sprintf("est <- readRDS(%s)", literal(file)),
      sprintf("x <- readRDS(%s)", literal(tempfile_with(x[322:500]))),
      sprintf("saveRDS(list(update(est, x), count(est)), %s)", literal(results))
    ), script)
    output <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                      stdout = TRUE, stderr = TRUE)
    expect_null(attr(output, "status"), info = paste(output, collapse = "\n"))
    continued <- readRDS(results)
    expected <- dominant_period(x, sharpen = sharpen, no_estimate = NA)[322:500]
    expect_identical(continued[[1]], expected)
    expect_identical(continued[[2]], 500)
    # Here too, the estimator read back continues where it stood.
    expect_identical(update(readRDS(file), x[322:500]), expected)
  }
})

test_that("a refused update or peek changes nothing", {
  est <- ostrivane_estimator()
  update(est, walk(100L, 1L))
  saved <- as.raw(est)
  for (bad in list(c(1, NA), c(1, 2, NaN), c(Inf, 1), 1e39, -1e300, c(NA_integer_))) {
    expect_error(update(est, bad), class = "ostrivane_sample_error")
    expect_error(peek(est, bad), class = "ostrivane_sample_error")
    expect_identical(as.raw(est), saved)
  }
  expect_error(update(est, "1"), "must hold numbers")
  expect_error(update(est, cbind(1:2, 3:4)), "one series")
  expect_identical(as.raw(est), saved)
})

test_that("skip leaves missing samples out of the estimator", {
  x <- walk(200L, 5L)
  holes <- replace(x, c(3L, 50L, 51L, 199L), c(NA, NaN, NA, NA))
  est <- ostrivane_estimator(no_estimate = -1)
  got <- update(est, holes, na = "skip")
  expected <- dominant_period(holes, na = "skip", no_estimate = -1)
  expect_identical(got, expected)
  expect_identical(count(est), 196)
  expect_identical(update(est, NA, na = "skip"), -1)
  expect_identical(count(est), 196)
})

test_that("a damaged or foreign state is refused with the library's reason", {
  est <- ostrivane_estimator()
  update(est, walk(100L, 2L))
  bytes <- as.raw(est)
  flip <- function(b, at) replace(b, at, as.raw(bitwXor(as.integer(b[at]), 1L)))
  cases <- list(
    list(bytes[-length(bytes)], "the saved state is cut short$"),
    list(c(bytes, as.raw(0)), "the saved state is followed by extra bytes$"),
    list(flip(bytes, 1L), "not a saved estimator state \\(wrong magic number\\)$"),
    list(flip(bytes, 600L), "the saved state is damaged \\(checksum mismatch\\)$"),
    list(raw(), "the saved state is cut short$")
  )
  for (case in cases) {
    err <- expect_error(ostrivane_estimator_from_raw(case[[1]]), class = "ostrivane_state_error")
    expect_match(conditionMessage(err), "^cannot load the estimator state: ")
    expect_match(conditionMessage(err), case[[2]])
  }
  expect_error(ostrivane_estimator_from_raw("bytes"), "raw vector")
})

test_that("a copy is independent and the estimator is a reference", {
  est <- ostrivane_estimator(sharpen = TRUE)
  alias <- est
  update(alias, walk(60L, 4L))
  expect_identical(count(est), 60)
  twin <- copy(est)
  update(twin, 1:10)
  expect_identical(count(est), 60)
  expect_identical(count(twin), 70)
  expect_output(print(twin), "70 samples, sharpened")
})
