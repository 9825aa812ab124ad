// SPDX-License-Identifier: MIT
// zev_barcode_check: the answer for barcode data without a printer, row by row the answer
// that printing the same data gives, and nothing sent.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "interface/frame.h"
#include "support/answering_printer.h"
#include "support/fake_clock.h"
#include "support/utf16_exports.h"
#include "zev.h"

namespace zev::test {
namespace {

struct Row {
  std::string data;
  int32_t symbology;
  int32_t result;
  const char* why;
};

const Row kRows[] = {
    {"012345678905", 101, 0, "UPC-A, 12 digits"},
    {"01234567890", 101, 0, "UPC-A, 11 digits: the printer adds the check digit"},
    {"0123456789", 101, 500, "UPC-A, 10 digits"},
    {"0123456789012", 101, 500, "UPC-A, 13 digits"},
    {"01234567890A", 101, 500, "UPC-A with a letter"},
    {"01234567890", 102, 0, "UPC-E starting with 0"},
    {"11234567890", 102, 500, "UPC-E must start with 0"},
    {"1234567", 103, 0, "EAN-8, 7 digits"},
    {"123456789", 105, 500, "EAN-8 (105), 9 digits"},
    {"4006381333931", 104, 0, "EAN-13, 13 digits"},
    {"12ab", 104, 500, "EAN-13, letters and too short"},
    {"40063813339\xB3", 106, 500, "EAN-13 (106), a byte above 7F is no digit"},
    {"123456", 107, 0, "ITF, even length"},
    {"12345", 107, 500, "ITF, odd length"},
    {std::string(256, '1'), 107, 500, "ITF, past 254 digits"},
    {"A123B", 108, 0, "CODABAR"},
    {"1234", 108, 500, "CODABAR must start with A to D"},
    {"a123b", 108, 500, "CODABAR in small letters"},
    {"CODE 39-$%", 109, 0, "CODE39 set with a space"},
    {"code39", 109, 500, "CODE39 takes no small letters"},
    {"A*B", 109, 500, "CODE39 takes no asterisk"},
    {std::string(255, 'Q'), 109, 0, "CODE39, 255 bytes"},
    {std::string(256, 'Q'), 109, 500, "CODE39, 256 bytes"},
    {"any \x01\x7F", 110, 0, "CODE93, 01 to 7F"},
    {"caf\xC3\xA9", 110, 500, "CODE93, UTF-8 bytes above 7F"},
    {"ABC", 111, 0, "CODE128, the code-set prefix added"},
    {"A", 111, 500, "CODE128, one byte"},
    {std::string(253, 'x'), 111, 0, "CODE128, 253 bytes and the prefix: 255"},
    {std::string(254, 'x'), 111, 500, "CODE128, 254 bytes and the prefix: 256"},
    {"{" + std::string(254, 'x'), 111, 0, "CODE128 with its own code set, 255 bytes"},
    {std::string(300, 'x'), 111, 500, "CODE128, 300 bytes"},
    {std::string(976, 'x'), 200, 0, "PDF417, the longest command"},
    {std::string(977, 'x'), 200, 500, "PDF417, one byte past"},
    {std::string(991, 'x'), 202, 0, "QR, the longest command"},
    {std::string(992, 'x'), 203, 500, "QR model 1, one byte past"},
    {std::string(1000, 'x'), 204, 0, "GS1 DataBar, the longest command"},
    {std::string(1001, 'x'), 204, 500, "GS1 DataBar, one byte past"},
    {std::string(999, 'x'), 207, 0, "MaxiCode, the longest command"},
    {std::string(1000, 'x'), 205, 500, "MaxiCode, one byte past"},
    {"", 202, 0, "an empty QR: the printer encodes the data"},
    {"\xFF\x01 bytes", 206, 0, "MaxiCode stores any bytes"},
    {"12345", 100, 500, "below the linear codes"},
    {"12345", 112, 500, "past the linear codes"},
    {"12345", 201, 500, "201 is no symbology"},
    {"12345", 208, 500, "past the two-dimensional codes"},
};

TEST(BarcodeCheck, WithoutAPrinterAnswersAsThePrintWould) {
  ASSERT_EQ(default_printer(), nullptr);
  for (const Row& row : kRows) {
    EXPECT_EQ(zev_barcode_check(row.data.c_str(), row.symbology), row.result) << row.why;
  }
  EXPECT_EQ(zev_barcode_check(nullptr, 111), 500) << "null data, linear";
  EXPECT_EQ(zev_barcode_check(nullptr, 202), 500) << "null data, two-dimensional";
  EXPECT_EQ(default_printer(), nullptr) << "no printer is made for the check";
}

// With a printer open, the check leaves it alone, and printing each row answers the same.
TEST(BarcodeCheck, WithAPrinterOpenSendsNothingAndAgreesWithThePrint) {
  FakeClock clock;
  std::shared_ptr<ScriptedPort> port = answering_port();
  ScopedPortOpener opener{port};
  ASSERT_EQ(PrinterOpen(u"COM1:", 1000), ZEV_OK);
  for (const Row& row : kRows) {
    port->clear_written();
    EXPECT_EQ(zev_barcode_check(row.data.c_str(), row.symbology), row.result) << row.why;
    EXPECT_TRUE(port->written().empty()) << row.why << ": the check sent bytes";
    EXPECT_EQ(PrintBarcode(row.data.c_str(), row.symbology, 80, 3, 1, 2), row.result) << row.why;
    EXPECT_EQ(port->written().empty(), row.result != 0) << row.why;
  }
  EXPECT_EQ(GetStat(), ZEV_STATE_READY);
  PrinterClose();
}

}  // namespace
}  // namespace zev::test
