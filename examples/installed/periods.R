# The same series from R, with the source package installed.
library(ostrivane)
i <- 0:199
prices <- 100 + ifelse(i < 100, i %% 20, i %% 32)
cat(sprintf("%.9g\n", dominant_period(prices)), sep = "")
