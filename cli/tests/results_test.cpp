// SPDX-License-Identifier: MIT
// The wording of result codes and printer states.
#include "results.h"

#include <gtest/gtest.h>

namespace zev::cli {
namespace {

TEST(Results, EveryLibraryCodeHasAMeaning) {
  for (int32_t code : {0, 8, 32, 64, 101, 102, 107, 109, 300, 301, 400, 401, 500, 602, 603}) {
    EXPECT_NE(describe_result(code), "unknown result") << code;
  }
  EXPECT_EQ(describe_result(7), "unknown result");
}

TEST(Results, StatesInWords) {
  struct Case {
    int32_t state;
    const char* words;
  } cases[] = {
      {0, "ready"},
      {1, "paper end"},
      {2, "cover open"},
      {3, "cover open, paper end"},
      {128, "error"},
      {131, "cover open, paper end, error"},
      {8, "card reader armed"},
      {32, "condition unknown (the last status exchange failed)"},
      {64, "not open"},
      {4, "unknown state 4"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_state(c.state), c.words) << c.state;
}

TEST(Results, FailureLines) {
  EXPECT_EQ(failure_text(32, 2), "32: printer not ready (cover open)");
  EXPECT_EQ(failure_text(32), "32: printer not ready");
  EXPECT_EQ(failure_text(301, 2), "301: the printer's reply was missing, short or wrong");
  EXPECT_EQ(failure_text(500), "500: the barcode data or symbology is not acceptable");
}

}  // namespace
}  // namespace zev::cli
