\name{dominant_period_by}
\alias{dominant_period_by}
\title{The dominant cycle period of many symbols in one long table}
\description{
Each group of rows of \code{data} (one symbol, or one combination of several
key columns) is a series of its own, taken in the order of the \code{order}
column; every row gets its own group's result, the bits of
\code{\link{dominant_period}} on that group's values in that order. The
groups are computed in one call of the library's grouped estimator.
}
\usage{
dominant_period_by(data, by, value = "close", order = NULL, sharpen = FALSE,
                   no_estimate = 0, na = c("fail", "skip"), threads = NULL)
}
\arguments{
  \item{data}{a data frame or \code{data.table}, one row per sample.}
  \item{by}{the names of the key columns; a missing key (\code{NA}) is a key
    of its own.}
  \item{value}{the name of the column of samples.}
  \item{order}{\code{NULL} to take each group in row order, or the name of a
    column (dates, numbers, strings) that puts each group's rows in time
    order; rows with equal values keep their row order.}
  \item{sharpen, no_estimate, na}{as for \code{\link{dominant_period}},
    applied within each group.}
  \item{threads}{the threads the groups share: \code{NULL} one per
    processor, \code{1} none started; the results do not depend on it.}
}
\value{A double vector with one result per row of \code{data}, in its row
order.}
\section{Errors}{An unknown column is named (\code{by: no column 'ticker'
in data ...}), as is a key column that is also the value; a refused sample
raises \code{ostrivane_sample_error} naming its group, its place in the
group's series and its row, for example \code{group 'BBB': sample 3 (row 'r17')
is Inf}; a row without an \code{order} value is named by its row.}
\examples{
prices <- data.frame(symbol = rep(c("A", "B"), times = 120),
                     day = rep(1:120, each = 2),
                     close = 100 + c(rbind(1:120 \%\% 20, 1:120 \%\% 30)))
prices$period <- dominant_period_by(prices, "symbol", order = "day")
tail(prices)
}
