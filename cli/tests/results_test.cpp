// SPDX-License-Identifier: MIT
// The wording of printer states.
#include "results.h"

#include <gtest/gtest.h>

#include "zev.h"

namespace zev::cli {
namespace {

TEST(Results, StatesInWords) {
  struct Case {
    int32_t state;
    const char* words;
  } cases[] = {
      {ZEV_STATE_READY, "ready"},
      {ZEV_STATE_PAPER_END, "paper end"},
      {ZEV_STATE_COVER_OPEN, "cover open"},
      {ZEV_STATE_COVER_OPEN | ZEV_STATE_PAPER_END, "cover open, paper end"},
      {ZEV_STATE_ERROR, "error"},
      {ZEV_STATE_COVER_OPEN | ZEV_STATE_PAPER_END | ZEV_STATE_ERROR,
       "cover open, paper end, error"},
      {ZEV_STATE_MSR_ARMED, "card reader armed"},
      {ZEV_STATE_UNKNOWN, "condition unknown (the last status exchange failed)"},
      {ZEV_STATE_NOT_OPEN, "not open"},
      {4, "unknown state 4"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_state(c.state), c.words) << c.state;
}

}  // namespace
}  // namespace zev::cli
