// TempHome as a test fixture: `using X = quellmark::testing::TempHomeTest; TEST_F(X, ...)`
// gets a fresh HOME per test with put/get/data at hand.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "records/temp_home.hpp"

namespace quellmark::testing {

class TempHomeTest : public ::testing::Test {
 protected:
  std::filesystem::path data() const { return home_.data(); }
  void put(const std::string& name, const std::string& bytes) const { home_.put(name, bytes); }
  // The bytes of a record file; empty when it is missing.
  std::string get(const std::string& name) const { return home_.get(name).value_or(""); }

  TempHome home_;
};

}  // namespace quellmark::testing
