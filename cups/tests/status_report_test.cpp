// SPDX-License-Identifier: MIT
// What the backend tells CUPS about the printer's state and battery, check after check.
#include "status_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zev::cups {
namespace {

using Lines = std::vector<std::string>;

TEST(StatusReport, FirstCheckSetsEveryReasonAndTheBatteryMarker) {
  StatusReport report;
  EXPECT_EQ(report.checked(ZEV_STATE_READY, 7),
            (Lines{"STATE: -media-empty-error", "STATE: -cover-open-error", "STATE: -other-error",
                   "STATE: -marker-supply-low-warning",
                   "ATTR: marker-colors=none marker-names=Battery marker-types=other "
                   "marker-low-levels=22 marker-high-levels=100",
                   "ATTR: marker-levels=78", "INFO: The printer is ready."}));
}

TEST(StatusReport, LaterChecksReportOnlyWhatChanged) {
  struct Step {
    int32_t state;
    int32_t battery;
    Lines lines;
    const char* why;
  };
  const Step steps[] = {
      {ZEV_STATE_READY, 9, {}, "the first check, looked at above"},
      {ZEV_STATE_READY, 9, {}, "nothing changed: nothing said"},
      {ZEV_STATE_COVER_OPEN,
       9,
       {"STATE: +cover-open-error", "INFO: The printer's cover is open."},
       "the cover opened"},
      {ZEV_STATE_COVER_OPEN | ZEV_STATE_PAPER_END,
       9,
       {"STATE: +media-empty-error"},
       "paper ran out too; the cover is still the message"},
      {ZEV_STATE_PAPER_END,
       9,
       {"STATE: -cover-open-error", "INFO: The printer is out of paper."},
       "the cover closed"},
      {ZEV_STATE_READY,
       2,
       {"STATE: -media-empty-error", "STATE: +marker-supply-low-warning", "ATTR: marker-levels=22",
        "INFO: The printer is ready; its battery is low."},
       "paper loaded, the battery low"},
      {ZEV_STATE_ERROR,
       3,
       {"STATE: +other-error", "STATE: -marker-supply-low-warning", "ATTR: marker-levels=33",
        "INFO: The printer reports an error."},
       "an error of the printer's own; the battery charged a step"},
      {16,
       -16,
       {"ATTR: marker-levels=-2"},
       "an unknown condition bit is an error too; a battery "
       "reply that is no digit is an unknown level, not low"},
      {ZEV_STATE_READY,
       0,
       {"STATE: -other-error", "STATE: +marker-supply-low-warning", "ATTR: marker-levels=0",
        "INFO: The printer is ready; its battery is low."},
       "an empty battery"},
  };
  StatusReport report;
  report.checked(steps[0].state, steps[0].battery);
  for (size_t i = 1; i < std::size(steps); ++i) {
    EXPECT_EQ(report.checked(steps[i].state, steps[i].battery), steps[i].lines) << steps[i].why;
  }
}

TEST(StatusReport, APrinterThatDoesNotAnswerIsSaidSoAndReadyAgainAfter) {
  StatusReport report;
  report.checked(ZEV_STATE_READY, 5);
  EXPECT_EQ(report.not_answered(), Lines{"INFO: The printer does not answer."});
  EXPECT_EQ(report.checked(ZEV_STATE_READY, 5), Lines{"INFO: The printer is ready."});
}

}  // namespace
}  // namespace zev::cups
