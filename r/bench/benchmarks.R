# The R package's figures, each beside its baseline (best of `runs`):
#   dominant_period on 10^6 samples against the library's own call on the
#   same floats (bench/c_baseline.c, built here against build/), and the
#   default threads on 10^7 samples against the library's parallel call;
#   update() of one sample against a plain R function call;
#   dominant_period_by on 2,000 symbols x 10,000 rows against a base-R
#   split() loop of dominant_period.
# usage (from the repository root, the library built, the package installed):
#   Rscript r/bench/benchmarks.R [runs]
library(ostrivane)
args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args)) as.integer(args[[1]]) else 3L

best <- function(expr, times = runs) {
  expr <- substitute(expr)
  frame <- parent.frame()
  min(vapply(seq_len(times), function(i) system.time(eval(expr, frame))[["elapsed"]], 0))
}

baseline <- tempfile()
status <- system2("cc", c("-O2", "-o", baseline, "r/bench/c_baseline.c", "-Iinclude", "-Ibuild/include",
                          "-Lbuild", "-lostrivane", "-lostrivane_stream", "-Wl,-rpath,build"))
stopifnot(status == 0L)
c_call <- function(x, threads) {
  file <- tempfile()
  writeBin(x, file, size = 4L, endian = "little")
  as.numeric(system2(baseline, c(file, runs, threads), stdout = TRUE))
}

set.seed(1)
x6 <- 100 + cumsum(rnorm(1e6))
r6 <- best(dominant_period(x6, threads = 1L))
c6 <- c_call(x6, 1L)
cat(sprintf("dominant_period, 10^6 samples, one thread: %.3f s; the C call %.3f s (%.2f x)\n", r6, c6, r6 / c6))

x7 <- 100 + cumsum(rnorm(1e7))
r7 <- best(dominant_period(x7))
c7 <- c_call(x7, 0L)
r71 <- best(dominant_period(x7, threads = 1L), 1L)
cat(sprintf("dominant_period, 10^7 samples, default threads: %.3f s; the parallel C call %.3f s (%.2f x); one thread %.3f s\n",
            r7, c7, r7 / c7, r71))

est <- ostrivane_estimator()
invisible(update(est, x6[1:1000]))
n <- 200000L
samples <- x6[1001:(1000 + n)]
u <- best(for (v in samples) update(est, v))
plain <- function(object, x) x
p <- best(for (v in samples) plain(est, v))
cat(sprintf("update(est, one sample): %.2f us a call; a plain R function call %.2f us\n",
            u / n * 1e6, p / n * 1e6))

symbols <- 2000L
rows <- 10000L
prices <- data.frame(symbol = rep(sprintf("S%04d", seq_len(symbols)), times = rows),
                     date = rep(seq_len(rows), each = symbols),
                     close = 100 + cumsum(rnorm(symbols * rows)) / 100)
b <- best(dominant_period_by(prices, "symbol", order = "date"))
b1 <- best(dominant_period_by(prices, "symbol", order = "date", threads = 1L), 1L)
loop <- best({
  period <- numeric(nrow(prices))
  for (rows_of in split(seq_len(nrow(prices)), prices$symbol)) {
    rows_of <- rows_of[order(prices$date[rows_of])]
    period[rows_of] <- dominant_period(prices$close[rows_of])
  }
}, 1L)
cat(sprintf("dominant_period_by, %d symbols x %d rows: %.2f s (one thread %.2f s); a split() loop of dominant_period %.2f s\n",
            symbols, rows, b, b1, loop))
