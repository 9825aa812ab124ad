// SPDX-License-Identifier: MIT
// The exports for text, feed, status and pass-through: their results with no printer
// open, forwarding to the open printer, and null pointers handed in by the application.
#include <gtest/gtest.h>

#include "interface/frame.h"
#include "support/printer_fixture.h"
#include "support/utf16_exports.h"
#include "zev.h"

namespace zev::test {
namespace {

TEST(PrintExportsTest, NoPrinterOpenGivesTheDocumentedResults) {
  ASSERT_EQ(default_printer(), nullptr);
  uint8_t reply[4] = {};
  uint32_t length = 1;
  const uint8_t command[] = {0x10, 0x04, 0x01};
  EXPECT_EQ(PrintText(u"x", 0, 0, 0), ZEV_ERR_NO_PRINTER);
  EXPECT_EQ(PrintText(nullptr, 0, 0, 0), ZEV_ERR_NO_PRINTER);
  EXPECT_EQ(GetCharacterSet(), 101);
  EXPECT_EQ(GetInterChrSet(), 101);
  EXPECT_EQ(LineFeed(1), ZEV_ERR_NO_PRINTER);
  EXPECT_EQ(NextPrintPos(), ZEV_ERR_NO_PRINTER);
  EXPECT_EQ(CheckPrinter(), ZEV_ERR_NO_PRINTER);
  EXPECT_EQ(GetPowerValue(), 101);
  EXPECT_EQ(DirectIO(command, 3, reply, &length), ZEV_ERR_NO_PRINTER);
  EXPECT_EQ(DirectIO(nullptr, 3, nullptr, nullptr), ZEV_ERR_NO_PRINTER);
  SetCharacterSet(5);  // nothing happens, and nothing crashes
  SetInterChrSet(5);
  EXPECT_EQ(length, 1u);
}

class OpenPrinterExportsTest : public PrinterFixture {
 protected:
  OpenPrinterExportsTest() { set_default_printer(printer.get()); }
  ~OpenPrinterExportsTest() override { set_default_printer(nullptr); }
};

TEST_F(OpenPrinterExportsTest, ForwardToThePrinterObject) {
  SetCharacterSet(200);
  SetInterChrSet(0x1FF);
  EXPECT_EQ(GetCharacterSet(), -56);
  EXPECT_EQ(GetInterChrSet(), -1);
  EXPECT_EQ(LineFeed(2), ZEV_OK);
  EXPECT_EQ(NextPrintPos(), ZEV_OK);
  EXPECT_EQ(to_hex(port->written()), "0A 0A 0C");

  port->on_write(hex("10 04 02"), {hex("16")});
  port->on_write(hex("10 04 04"), {hex("12")});
  port->on_write(hex("10 14 07 05"), {hex("00 00 37 00")});
  EXPECT_EQ(CheckPrinter(), ZEV_OK);
  EXPECT_EQ(GetPowerValue(), 7);
  EXPECT_EQ(printer->state(), ZEV_STATE_COVER_OPEN);
  EXPECT_EQ(PrintText(u"x", 0, 0, 0), ZEV_ERR_NOT_READY);
  EXPECT_EQ(LineFeed(1), ZEV_ERR_NOT_READY);
}

TEST_F(OpenPrinterExportsTest, NullPointersGiveAClearResult) {
  EXPECT_EQ(PrintText(nullptr, 0, 0, 0), ZEV_OK);  // printed as the empty text
  const Bytes sent = port->written();
  EXPECT_GE(sent.size(), 20u + 18u);
  EXPECT_LE(sent.size(), 20u + 25u);

  port->clear_written();
  const uint8_t command[] = {0x1B, 0x40};
  EXPECT_EQ(DirectIO(command, 2, nullptr, nullptr), ZEV_OK);  // no wanted count: nothing read
  EXPECT_EQ(to_hex(port->written()), "1B 40");
  uint32_t length = 4;
  EXPECT_EQ(DirectIO(command, 2, nullptr, &length), ZEV_ERR_REPLY);
  EXPECT_EQ(DirectIO(nullptr, 2, nullptr, nullptr), ZEV_ERR_WRITE);
}

}  // namespace
}  // namespace zev::test
