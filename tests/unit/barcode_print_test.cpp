// SPDX-License-Identifier: MIT
// Barcode printing and the PrintBarcode export: the state gate, short writes at either send,
// missing data, and the result with no printer open.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/default_printer.h"
#include "support/printer_fixture.h"
#include "zev.h"

namespace zev::test {
namespace {

class BarcodePrintTest : public PrinterFixture {};

TEST_F(BarcodePrintTest, RefusesWith32UnlessReadyAndSendsNothing) {
  for (int32_t state :
       {ZEV_STATE_NOT_OPEN, ZEV_STATE_MSR_ARMED, ZEV_STATE_UNKNOWN, ZEV_STATE_PAPER_END,
        ZEV_STATE_COVER_OPEN | ZEV_STATE_PAPER_END, ZEV_STATE_ERROR}) {
    SCOPED_TRACE(state);
    printer->status().set_state(state);
    EXPECT_EQ(printer->print_barcode("012345678905", ZEV_UPC_A, 80, 2, 0, 2), ZEV_ERR_NOT_READY);
    EXPECT_EQ(printer->print_barcode("bad", ZEV_UPC_A, 80, 2, 0, 2), ZEV_ERR_NOT_READY);
    EXPECT_EQ(printer->print_barcode("QR", ZEV_QR, 0, 3, 0, 0), ZEV_ERR_NOT_READY);
    EXPECT_EQ(printer->print_barcode(nullptr, 999, 0, 0, 0, 0), ZEV_ERR_NOT_READY);
    EXPECT_EQ(printer->state(), state);
  }
  EXPECT_TRUE(port->written().empty());
}

TEST_F(BarcodePrintTest, NullDataIsRefusedForEveryKindOfCode) {
  for (int32_t code : {101, 108, 111, 200, 202, 204, 207, 201, 0}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(printer->print_barcode(nullptr, code, 80, 2, 0, 2), ZEV_ERR_BARCODE);
  }
  EXPECT_TRUE(port->written().empty());
}

TEST_F(BarcodePrintTest, ShortWriteOfTheAlignmentSendsNoCommand) {
  port->short_write_at(1, 2);
  EXPECT_EQ(printer->print_barcode("12345670", ZEV_JAN8, 80, 2, 1, 2), ZEV_ERR_WRITE);
  EXPECT_EQ(to_hex(port->written()), "1B 61");
  EXPECT_EQ(port->write_calls().size(), 1u);
  EXPECT_EQ(printer->state(), ZEV_STATE_READY);
}

TEST_F(BarcodePrintTest, ShortWriteOfTheCommandGives300) {
  struct Case {
    std::string data;
    int32_t code;
    size_t sent;  // what the port takes of the one write
    const char* why;
  };
  const Case cases[] = {
      {"12345670", 103, 3 + 10, "linear command cut"},
      {"12345670", 103, 3, "port takes none of the command"},
      {std::string(300, 'q'), 202, 3 + 128 + 5, "a QR command cut in its middle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto p = std::make_shared<ScriptedPort>();
    use_port(p);
    p->accept_only(c.sent);
    EXPECT_EQ(printer->print_barcode(c.data.c_str(), c.code, 80, 2, 2, 2), ZEV_ERR_WRITE);
    EXPECT_EQ(p->write_calls().size(), 1u);
    const Bytes sent = p->written();
    ASSERT_EQ(sent.size(), c.sent);
    EXPECT_EQ(to_hex(Bytes(sent.begin(), sent.begin() + 3)), "1B 61 02");
    EXPECT_EQ(printer->state(), ZEV_STATE_READY);
  }
}

TEST_F(BarcodePrintTest, WaitsForTheLineOnceAfterTheCommand) {
  // The alignment and the command go out in one write, short or long, and the line is
  // waited for once, after it.
  const std::pair<std::string, int32_t> codes[] = {{"12345670", 103}, {std::string(300, 'q'), 202}};
  for (const auto& [data, code] : codes) {
    SCOPED_TRACE(code);
    use_port(std::make_shared<ScriptedPort>());
    ASSERT_EQ(printer->print_barcode(data.c_str(), code, 80, 2, 1, 2), ZEV_OK);
    EXPECT_EQ(port->write_calls(), std::vector<size_t>{port->written().size()});
    EXPECT_EQ(port->drains(), std::vector<size_t>{port->written().size()});
  }
}

TEST_F(BarcodePrintTest, ExportGives101WithoutAPrinterAndForwardsWithOne) {
  ASSERT_EQ(default_printer(), nullptr);
  EXPECT_EQ(PrintBarcode("012345678905", ZEV_UPC_A, 80, 2, 0, 2), ZEV_ERR_NO_PRINTER);
  EXPECT_EQ(PrintBarcode(nullptr, ZEV_UPC_A, 80, 2, 0, 2), ZEV_ERR_NO_PRINTER);

  ScopedDefaultPrinter installed(printer.get());
  EXPECT_EQ(PrintBarcode(nullptr, ZEV_QR, 0, 3, 0, 0), ZEV_ERR_BARCODE);
  EXPECT_EQ(PrintBarcode("12345670", 201, 80, 2, 0, 2), ZEV_ERR_BARCODE);
  EXPECT_TRUE(port->written().empty());
  EXPECT_EQ(PrintBarcode("12345670", ZEV_EAN8, 80, 2, 1, 2), ZEV_OK);
  EXPECT_EQ(to_hex(port->written()),
            "1B 61 01 00 00 1B 61 01 1D 48 02 1D 66 01 1D 68 50 1D 77 02 1D 6B 44 08 "
            "31 32 33 34 35 36 37 30");
  printer->status().set_state(ZEV_STATE_MSR_ARMED);
  EXPECT_EQ(PrintBarcode("12345670", ZEV_EAN8, 80, 2, 1, 2), ZEV_ERR_NOT_READY);
}

}  // namespace
}  // namespace zev::test
