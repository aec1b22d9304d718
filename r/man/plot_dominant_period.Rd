\name{plot_dominant_period}
\alias{plot_dominant_period}
\title{A series and its dominant period on one time axis}
\description{Draws the series above and its dominant period below, over the
dates of a \code{zoo} or \code{xts} series, the times of a \code{ts}, or the
sample numbers, with the band of periods 8 to 48 marked.}
\usage{plot_dominant_period(x, sharpen = FALSE, na = c("fail", "skip"), main = NULL, ...)}
\arguments{
  \item{x}{one series, as \code{\link{dominant_period}} takes it.}
  \item{sharpen, na}{as for \code{\link{dominant_period}}.}
  \item{main}{a title.}
  \item{...}{passed to the upper panel's \code{plot}.}
}
\value{The periods, invisibly (\code{NA} without an estimate).}
\details{With \pkg{quantmod}, the same period can go under a price chart:
\code{quantmod::chart_Series(prices)} then
\code{quantmod::add_TA(dominant_period(quantmod::Cl(prices), no_estimate = NA))}.}
\examples{
sunspots <- read.csv(system.file("extdata", "sunspots_yearly.csv", package = "ostrivane"))
plot_dominant_period(ts(sunspots$sunspots, start = sunspots$year[1]),
                     main = "Yearly sunspot numbers")
}
