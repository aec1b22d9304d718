\name{dominant_period}
\alias{dominant_period}
\title{The dominant cycle period at every sample}
\description{
For every sample of a series, the period in samples of the strongest cycle
between 8 and 48 samples long, as the Ostrivane library computes it: the
results are the library's single-precision values, held exactly in doubles,
the same bits on every build.
}
\usage{
dominant_period(x, sharpen = FALSE, no_estimate = 0, na = c("fail", "skip"),
                threads = NULL)
}
\arguments{
  \item{x}{a numeric or integer vector, a \code{ts}, a \code{zoo} or \code{xts}
    series, a matrix, or a data frame (or \code{data.table}); each column of a
    matrix, a multi-column series or a data frame is a series of its own.}
  \item{sharpen}{\code{TRUE} draws the estimate toward the strongest period.}
  \item{no_estimate}{the result at samples without an estimate yet (at least
    the first three): a number within the single-precision range, or
    \code{NA}.}
  \item{na}{\code{"fail"} refuses \code{NA} and \code{NaN} samples;
    \code{"skip"} leaves them out of the series and gives \code{no_estimate}
    at their rows. Infinite samples, and numbers beyond the single-precision
    range, are refused either way.}
  \item{threads}{for a long series: \code{NULL} lets the library decide (every
    processor for half a million samples or more, else one thread), \code{1}
    never starts a thread, a larger number is the most threads to use. The
    results are the same bits whatever \code{threads} is.}
}
\value{
Doubles of the same shape and with the same attributes as \code{x} (names,
\code{dim} and \code{dimnames}, a \code{ts}'s \code{tsp}, a \code{zoo} or
\code{xts} series' index and attributes); a data frame for a data frame.
}
\section{Errors}{
A refused sample raises a condition of class
\code{c("ostrivane_sample_error", "ostrivane_error", "error")}, with fields
\code{position} and \code{value}, whose message names the sample, its index
and, for several columns, its column, for example
\code{column 'b': sample 4 (index 2021-03-04) is NaN}. Nothing is estimated
before every sample has been checked.
}
\seealso{\code{\link{ostrivane_estimator}} for samples that arrive one at a
time, \code{\link{dominant_period_by}} for many symbols in one table,
\code{\link{plot_dominant_period}}.}
\examples{
prices <- 100 + c(0:99 \%\% 20, 0:99 \%\% 32)
tail(dominant_period(prices))

sunspots <- read.csv(system.file("extdata", "sunspots_yearly.csv", package = "ostrivane"))
yearly <- ts(sunspots$sunspots, start = sunspots$year[1])
tail(dominant_period(yearly, no_estimate = NA))

gappy <- replace(prices, 50, NA)
try(dominant_period(gappy))
head(dominant_period(gappy, na = "skip", no_estimate = NA), 5)
}
