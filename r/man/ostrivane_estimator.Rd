\name{ostrivane_estimator}
\alias{ostrivane_estimator}
\alias{ostrivane_estimator_from_raw}
\alias{update.ostrivane_estimator}
\alias{peek}
\alias{peek.ostrivane_estimator}
\alias{count}
\alias{count.ostrivane_estimator}
\alias{copy}
\alias{copy.ostrivane_estimator}
\alias{as.raw.ostrivane_estimator}
\alias{print.ostrivane_estimator}
\title{The resumable estimator: samples as they arrive}
\description{
An estimator that takes the samples of one series as they arrive: each new
sample costs the same whatever the length of the history. However a series
is split into \code{update} calls, copies and saved states, the results are
the bits \code{\link{dominant_period}} gives for the whole series.
}
\usage{
ostrivane_estimator(sharpen = FALSE, no_estimate = 0)
ostrivane_estimator_from_raw(bytes, no_estimate = 0)
\method{update}{ostrivane_estimator}(object, x, na = c("fail", "skip"), ...)
peek(object, ...)
\method{peek}{ostrivane_estimator}(object, x, na = c("fail", "skip"), ...)
count(x, ...)
copy(x, ...)
\method{as.raw}{ostrivane_estimator}(x)
}
\arguments{
  \item{sharpen}{as for \code{\link{dominant_period}}.}
  \item{no_estimate}{the result while there is no estimate yet; not part of
    the saved state, so \code{ostrivane_estimator_from_raw} takes it again.}
  \item{bytes}{a raw vector that \code{as.raw(estimator)} gave, on any
    platform.}
  \item{object, x}{an estimator; for \code{update} and \code{peek}, \code{x}
    is the new samples, one or many, oldest first.}
  \item{na}{\code{"skip"}: \code{NA} and \code{NaN} samples are not taken in
    and get \code{no_estimate}.}
  \item{...}{unused.}
}
\details{
\code{update} takes the samples in and returns their results, with the
attributes of \code{x}. \code{peek} returns what \code{update} would, and
leaves the estimator as it was (the bar still forming). \code{count} is the
number of samples taken so far. The estimator is a reference: \code{b <- a}
is the same estimator, and \code{copy(a)} an independent one in the same
state (call \code{ostrivane::copy} when \code{data.table}, whose \code{copy}
shares the estimator, is attached after this package; likewise
\code{ostrivane::count} beside \code{dplyr}).

\code{as.raw} gives the library's saved state, 1164 bytes in a fixed
little-endian layout; \code{ostrivane_estimator_from_raw} continues from
it, and refuses bytes that are not a saved state with a condition of class
\code{ostrivane_state_error} carrying the library's reason. \code{saveRDS}
and \code{serialize} keep the estimator too: it is read back, in any R
process, in the state it was saved in.

A refused sample raises \code{ostrivane_sample_error} (naming it by its
place in \code{x} and in the stream) and leaves the estimator unchanged.
The library's memory is freed when the estimator is garbage collected.
}
\examples{
est <- ostrivane_estimator()
history <- update(est, 100 + 0:99 \%\% 20)
update(est, 101)
peek(est, 102)
count(est)
later <- ostrivane_estimator_from_raw(as.raw(est))
identical(update(later, 103), update(est, 103))
}
