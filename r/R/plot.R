# The series above, its dominant period below, on one time axis: the dates
# of a zoo or xts series, the times of a ts, else the sample numbers.
plot_dominant_period <- function(x, sharpen = FALSE, na = c("fail", "skip"), main = NULL, ...) {
  if (!is.null(dim(x)) && NCOL(x) != 1L) stop("x must be one series", call. = FALSE)
  periods <- dominant_period(x, sharpen = sharpen, no_estimate = NA, na = na)
  when <- if (inherits(x, "zoo")) {
    zoo::index(x)
  } else if (stats::is.ts(x)) {
    as.vector(stats::time(x))
  } else {
    seq_along(x)
  }
  values <- as.vector(x)
  old <- graphics::par(mfrow = c(2L, 1L), mar = c(2.5, 4, 1.5, 1), oma = c(1, 0, 1, 0))
  on.exit(graphics::par(old))
  graphics::plot(when, values, type = "l", xlab = "", ylab = "series", main = main, ...)
  graphics::plot(when, as.vector(periods), type = "l", ylim = c(8, 48), xlab = "",
                 ylab = "dominant period", col = "darkred")
  graphics::abline(h = c(8, 48), lty = 3, col = "grey50")
  invisible(periods)
}
