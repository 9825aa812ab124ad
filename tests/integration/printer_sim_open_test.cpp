// SPDX-License-Identifier: MIT
// Opening and closing the library against the virtual printer on its pseudo-terminal: every
// form of the version reply and card-reader option, replies in pieces, a printer that hangs up.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include "interface/frame.h"
#include "sim/virtual_printer.h"
#include "zev.h"

namespace zev {
namespace {

using std::chrono::milliseconds;

class PrinterSimOpen : public ::testing::Test {
 protected:
  void TearDown() override {
    PrinterClose();
    unsetenv("ZEV_PORT_COM5");
  }
};

struct SimOpenCase {
  const char* preset;
  uint8_t type;
  int option;
  int32_t firmware;
  const char* why;
};

TEST_F(PrinterSimOpen, LearnsTheFirmwareNumberReaderTypeAndOption) {
  const SimOpenCase cases[] = {
      {"old", '0', 0, 540, "first form"},
      {"v1", 'A', 0, 1000, "first form"},
      {"v2", '1', 0, 11070, "second form"},
      {"v3", '0', 1, 32340, "third form: the option is asked for"},
      {"v3", 'A', 2, 32340, "full-track option: three track settings are asked for"},
      {"v3", '0', 3, 32340, "option 3"},
  };
  for (const SimOpenCase& c : cases) {
    SCOPED_TRACE(c.why);
    sim::Profile profile;
    profile.version = *sim::version_preset(c.preset);
    profile.msr_type = c.type;
    profile.msr_option = c.option;
    sim::VirtualPrinter printer(profile);
    printer.export_env("COM5");
    ASSERT_EQ(PrinterOpen(u"COM5:115200", 1000), ZEV_OK);
    EXPECT_EQ(GetStat(), ZEV_STATE_READY);
    ASSERT_NE(default_printer(), nullptr);
    EXPECT_EQ(default_printer()->facts().firmware, c.firmware);
    EXPECT_EQ(default_printer()->facts().reader_type, c.type);
    EXPECT_EQ(default_printer()->facts().reader_option, c.firmware > 20000 ? c.option : 0);
    EXPECT_EQ(PrinterClose(), ZEV_OK);
    EXPECT_EQ(GetStat(), ZEV_STATE_NOT_OPEN);
  }
}

TEST_F(PrinterSimOpen, RepliesInPiecesAreJoined) {
  sim::Profile profile;
  profile.version = *sim::version_preset("v2");
  profile.msr_type = 'A';
  sim::VirtualPrinter printer(profile);
  printer.export_env("COM5");
  printer.set_split(2, milliseconds(250));  // longer than the gap one read waits for
  ASSERT_EQ(PrinterOpen(u"COM5:", 1000), ZEV_OK);
  EXPECT_EQ(default_printer()->facts().firmware, 11070);
  EXPECT_EQ(default_printer()->facts().reader_type, 'A');
}

TEST_F(PrinterSimOpen, APrinterThatHungUpDoesNotOpenAndCloseStillWorks) {
  sim::VirtualPrinter printer;
  printer.export_env("COM5");
  ASSERT_EQ(PrinterOpen(u"COM5:", 1000), ZEV_OK);
  printer.hangup();
  EXPECT_EQ(PrinterClose(), ZEV_OK);
  EXPECT_EQ(PrinterOpen(u"COM5:", 1000), ZEV_ERR_NO_PRINTER);  // the device is gone
  EXPECT_EQ(GetResultCode(), ZEV_ERR_NO_PRINTER);
}

}  // namespace
}  // namespace zev
