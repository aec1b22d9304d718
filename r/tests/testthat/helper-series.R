# Series the tests share, and the comparison they all make: the bits of the
# floats behind two vectors of results.

same_bits <- function(actual, expected) {
  expect_identical(writeBin(as.double(actual), raw(), size = 4L),
                   writeBin(as.double(expected), raw(), size = 4L))
}

# A file holding value, for a script run in another R process.
tempfile_with <- function(value) {
  file <- tempfile(fileext = ".rds")
  saveRDS(value, file)
  file
}

# A sawtooth of 20 samples, then of 32: the README's series.
sawtooth <- function() {
  i <- seq_len(200L) - 1L
  100 + ifelse(i < 100L, i %% 20L, i %% 32L)
}

# A random walk of n samples, rounded to floats as the library takes them.
walk <- function(n, seed) {
  set.seed(seed)
  100 + cumsum(stats::rnorm(n))
}

# The conformance vectors of the library's build: every case's label,
# sharpen, input and expected results. Read from the file named by
# OSTRIVANE_VECTORS (scripts/test-r.sh sets it); the layout is the one of
# tests/vectors.h, little-endian.
read_vectors <- function(path) {
  con <- file(path, "rb")
  on.exit(close(con))
  word <- function() readBin(con, "integer", size = 4L, endian = "little")
  floats <- function(n) readBin(con, "numeric", n = n, size = 4L, endian = "little")
  stopifnot(identical(readChar(con, 8L, useBytes = TRUE), "OSTRIVEC"), word() == 1L)
  cases <- lapply(seq_len(word()), function(k) {
    label <- readChar(con, word(), useBytes = TRUE)
    sharpen <- word()
    n <- word()
    # -2^31 reads as NA: not 1, so not sharpened, as for the library.
    list(label = label, sharpen = isTRUE(sharpen == 1L), input = floats(n), expected = floats(n))
  })
  stopifnot(length(readBin(con, "raw", n = 1L)) == 0L)
  cases
}

conformance_vectors <- function() {
  path <- Sys.getenv("OSTRIVANE_VECTORS")
  if (!nzchar(path)) {
    if (identical(Sys.getenv("CI"), "true")) stop("CI runs the conformance vectors: set OSTRIVANE_VECTORS")
    skip("OSTRIVANE_VECTORS names no conformance vector file")
  }
  read_vectors(path)
}
