library(testthat)
library(ostrivane)

test_check("ostrivane")
