library(testthat)
library(ruleward)

test_check("ruleward")
