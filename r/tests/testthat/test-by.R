# Many symbols in one long table: each group's result is the bits of its own
# dominant_period call, in order, back at its rows.

long_table <- function() {
  set.seed(31)
  symbols <- c("AAA", "BBB", "CCC")
  lengths <- c(AAA = 260L, BBB = 75L, CCC = 1L)
  parts <- lapply(symbols, function(s) {
    data.frame(symbol = s, date = as.Date("2020-01-01") + seq_len(lengths[[s]]) - 1L,
               close = walk(lengths[[s]], match(s, symbols)), stringsAsFactors = FALSE)
  })
  table <- do.call(rbind, parts)
  table[sample(nrow(table)), ]  # interleaved, dates out of order
}

test_that("each group is its own series in the order column's order", {
  prices <- long_table()
  for (sharpen in c(FALSE, TRUE)) {
    got <- dominant_period_by(prices, "symbol", order = "date", sharpen = sharpen)
    for (s in unique(prices$symbol)) {
      rows <- which(prices$symbol == s)
      rows <- rows[order(prices$date[rows])]
      expect_identical(got[rows], dominant_period(prices$close[rows], sharpen = sharpen), info = s)
    }
  }
  expect_identical(dominant_period_by(prices, "symbol", order = "date", threads = 1L),
                   dominant_period_by(prices, "symbol", order = "date", threads = 4L))
})

test_that("without order each group is taken in row order; keys of any kind", {
  prices <- long_table()
  expected <- ave(prices$close, prices$symbol, FUN = dominant_period)
  expect_identical(dominant_period_by(prices, "symbol"), expected)
  prices$symbol <- factor(prices$symbol)
  expect_identical(dominant_period_by(prices, "symbol"), expected)
  prices$code <- as.integer(prices$symbol)
  expect_identical(dominant_period_by(prices, "code"), expected)
  # A missing key is a key of its own.
  prices$maybe <- ifelse(prices$code == 2L, NA, prices$code)
  expect_identical(dominant_period_by(prices, "maybe"), expected)
  # Several key columns: each combination a group.
  prices$exchange <- ifelse(seq_len(nrow(prices)) %% 2L == 0L, "X", "Y")
  got <- dominant_period_by(prices, c("exchange", "symbol"))
  expect_identical(got, ave(prices$close, prices$exchange, prices$symbol, FUN = dominant_period))
  expect_identical(dominant_period_by(prices[0, ], "symbol"), double())
})

test_that("skip and no_estimate apply within each group", {
  prices <- long_table()
  prices$close[c(5L, 6L, 100L)] <- c(NA, NaN, NA)
  got <- dominant_period_by(prices, "symbol", na = "skip", no_estimate = NA)
  expected <- ave(prices$close, prices$symbol,
                  FUN = function(v) dominant_period(v, na = "skip", no_estimate = NA))
  expect_identical(got, expected)
})

test_that("unknown columns and bad values are named", {
  prices <- long_table()
  rownames(prices) <- paste0("r", seq_len(nrow(prices)))
  expect_error(dominant_period_by(prices, "ticker"), "by: no column 'ticker'")
  expect_error(dominant_period_by(prices, "symbol", value = "Close"), "value: no column 'Close'")
  expect_error(dominant_period_by(prices, "symbol", order = "day"), "order: no column 'day'")
  expect_error(dominant_period_by(prices, "close"), "both a key")
  expect_error(dominant_period_by(prices, "close", value = "symbol"), "must hold numbers")
  expect_error(dominant_period_by(as.list(prices), "symbol"), "data frame")

  row <- which(prices$symbol == "BBB")[order(prices$date[prices$symbol == "BBB"])][3]
  prices$close[row] <- Inf
  err <- expect_error(dominant_period_by(prices, "symbol", order = "date"),
                      class = "ostrivane_sample_error")
  expect_identical(conditionMessage(err),
                   sprintf("group 'BBB': sample 3 (row 'r%d') is Inf", row))
  prices$date[7L] <- NA
  expect_error(dominant_period_by(prices, "symbol", order = "date"),
               "order column 'date' has no value at row 'r7'")

  skip_if_not_installed("data.table")
  table <- data.table::as.data.table(long_table())
  expect_identical(dominant_period_by(table, "symbol", order = "date"),
                   dominant_period_by(long_table(), "symbol", order = "date"))
})
