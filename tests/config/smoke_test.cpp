/*
 * Checks that the config headers compile together and that {} parses.
 */
#include <gtest/gtest.h>
#include "config/config_file.hpp"
#include "config/page.hpp"
TEST(Smoke, Builds) {
  EXPECT_TRUE(quellmark::json::parse("{}").ok());
}
