// SPDX-License-Identifier: MIT
// Linear barcodes through barcode printing: the bytes each symbology sends for accepted data,
// and that refused data and codes send nothing.
#include <gtest/gtest.h>

#include <string>

#include "support/printer_fixture.h"

namespace zev::test {
namespace {

// What the printer receives for a linear barcode printed left, HRI below, height 80,
// width 2: ESC a, the setup block, then the GS k record given.
Bytes sent_for(const Bytes& record) {
  return hex("1B 61 00") + hex("00 00 1B 61 00 1D 48 02 1D 66 01 1D 68 50 1D 77 02") + record;
}

class BarcodeLinearTest : public PrinterFixture {
 protected:
  int print(const std::string& data, int32_t code) {
    return printer->print_barcode(data.c_str(), code, 80, 2, 0, 2);
  }
};

struct Accepted {
  int32_t code;
  std::string data;
  Bytes record;  // GS k m n and the data bytes as sent
  const char* why;
};

TEST_F(BarcodeLinearTest, AcceptedDataSendsTheSymbologysRecord) {
  const std::string s254(254, 'x');
  const std::string s252(252, 'x');
  const Accepted cases[] = {
      {101, "012345678905", hex("1D 6B 41 0C") + text_bytes("012345678905"), "UPC-A, 12"},
      {101, "01234567890", hex("1D 6B 41 0B") + text_bytes("01234567890"), "UPC-A, 11"},
      {102, "01234567890", hex("1D 6B 42 0B") + text_bytes("01234567890"), "UPC-E from 0"},
      {102, "012345678905", hex("1D 6B 42 0C") + text_bytes("012345678905"), "UPC-E, 12"},
      {103, "1234567", hex("1D 6B 44 07") + text_bytes("1234567"), "JAN8, 7"},
      {103, "12345670", hex("1D 6B 44 08") + text_bytes("12345670"), "JAN8, 8"},
      {105, "12345670", hex("1D 6B 44 08") + text_bytes("12345670"), "105 is JAN8 too"},
      {104, "4901234567894", hex("1D 6B 43 0D") + text_bytes("4901234567894"), "JAN13, 13"},
      {106, "4901234567894", hex("1D 6B 43 0D") + text_bytes("4901234567894"), "106: JAN13"},
      {104, "490123456789", hex("1D 6B 43 0C") + text_bytes("490123456789"), "JAN13, 12"},
      {107, "123456", hex("1D 6B 46 06") + text_bytes("123456"), "ITF, even"},
      {107, "", hex("1D 6B 46 00"), "ITF, empty"},
      {107, std::string(254, '7'), hex("1D 6B 46 FE") + Bytes(254, '7'), "ITF, 254 digits"},
      {108, "A123B", hex("1D 6B 47 05") + text_bytes("A123B"), "CODABAR"},
      {108, "D$-+./:0C", hex("1D 6B 47 09") + text_bytes("D$-+./:0C"), "CODABAR symbols"},
      {108, "", hex("1D 6B 47 00"), "CODABAR, empty"},
      {109, "AZ 09$%+-./", hex("1D 6B 45 0B") + text_bytes("AZ 09$%+-./"), "CODE39 set"},
      {109, "", hex("1D 6B 45 00"), "CODE39, empty"},
      {109, std::string(255, 'Q'), hex("1D 6B 45 FF") + Bytes(255, 'Q'), "CODE39, 255"},
      {110, "az\x01\x7F", hex("1D 6B 48 04 61 7A 01 7F"), "CODE93, 01 to 7F"},
      {110, "", hex("1D 6B 48 00"), "CODE93, empty"},
      {111, "ABC", hex("1D 6B 49 05 7B 41 41 42 43"), "CODE128, prefix added"},
      {111, "{BABC", hex("1D 6B 49 05 7B 42 41 42 43"), "CODE128 with its own code set"},
      {111, "ab", hex("1D 6B 49 04 7B 41 61 62"), "CODE128, shortest"},
      {111, "{" + s254, hex("1D 6B 49 FF 7B") + Bytes(254, 'x'), "CODE128, 255 from {"},
      {111, "x" + s252, hex("1D 6B 49 FF 7B 41 78") + Bytes(252, 'x'), "CODE128, 253+2"},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.why);
    port->clear_written();
    EXPECT_EQ(print(c.data, c.code), ZEV_OK);
    EXPECT_EQ(to_hex(port->written()), to_hex(sent_for(c.record)));
  }
}

struct Refused {
  int32_t code;
  std::string data;
  const char* why;
};

TEST_F(BarcodeLinearTest, RefusedDataOrCodeGives500AndSendsNothing) {
  const Refused cases[] = {
      {101, "0123456789", "UPC-A, 10 digits"},
      {101, "0123456789012", "UPC-A, 13 digits"},
      {101, "01234A678905", "UPC-A, a letter"},
      {101,
       "01234\xB5"
       "678905",
       "UPC-A, a byte above 7F"},
      {102, "11234567890", "UPC-E must begin with 0"},
      {102, "0123456789", "UPC-E, 10 digits"},
      {103, "123456", "JAN8, 6"},
      {103, "123456789", "JAN8, 9"},
      {105, "1234567x", "JAN8, a letter"},
      {104, "12345678901", "JAN13, 11"},
      {106, "12345678901234", "JAN13, 14"},
      {107, "12345", "ITF, odd length"},
      {107, std::string(256, '1'), "ITF, 256 digits"},
      {107, "12a4", "ITF, a letter"},
      {108, "1234", "CODABAR, first byte not A-D"},
      {108, "E123B", "CODABAR, first byte a capital but not A-D"},
      {108, "a123b", "CODABAR, lower case"},
      {108, "A12*B", "CODABAR, a byte outside its set"},
      {109, "ABc", "CODE39, lower case"},
      {109, "AB*C", "CODE39, asterisk"},
      {109, "\xC1", "CODE39, a byte above 7F is no capital"},
      {109, std::string(256, 'A'), "CODE39, 256"},
      {110, "AB\x80", "CODE93, byte 80"},
      {110, std::string(256, 'a'), "CODE93, 256"},
      {111, "A\xFF", "CODE128, byte FF"},
      {111, "A", "CODE128, one byte"},
      {111, "{", "CODE128, one byte even from {"},
      {111, "", "CODE128, empty"},
      {111, std::string(254, 'x'), "CODE128, 254 without { leaves no room for the prefix"},
      {111, std::string(255, 'x'), "CODE128, 255 without {"},
      {111, "{" + std::string(255, 'x'), "CODE128, 256 from {"},
      {100, "123", "below the linear codes"},
      {112, "123", "above the linear codes"},
      {201, "123", "201 is no symbol"},
      {208, "123", "above the two-dimensional codes"},
      {0, "", "zero"},
      {-101, "012345678905", "negative"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(print(c.data, c.code), ZEV_ERR_BARCODE);
    EXPECT_TRUE(port->written().empty()) << to_hex(port->written());
  }
}

TEST_F(BarcodeLinearTest, SetupBlockTakesLowBytesAndClearsUnknownSelectors) {
  struct Case {
    int32_t height, width, alignment, position;
    Bytes sent;
    const char* why;
  };
  const Case cases[] = {
      {162, 3, 1, 1, hex("1B 61 01 00 00 1B 61 01 1D 48 01 1D 66 01 1D 68 A2 1D 77 03"),
       "centre, HRI above"},
      {300, 2, 2, 2, hex("1B 61 02 00 00 1B 61 02 1D 48 02 1D 66 01 1D 68 2C 1D 77 02"),
       "right, HRI below, height 300 is 2C"},
      {0, 0, 3, 3, hex("1B 61 00 00 00 1B 61 00 1D 48 00 1D 66 01 1D 68 00 1D 77 00"),
       "alignment 3 and HRI 3 become 0"},
      {-1, 258, -1, -2, hex("1B 61 00 00 00 1B 61 00 1D 48 00 1D 66 01 1D 68 FF 1D 77 02"),
       "negative values: low bytes and 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    port->clear_written();
    EXPECT_EQ(
        printer->print_barcode("12345670", ZEV_JAN8, c.height, c.width, c.alignment, c.position),
        ZEV_OK);
    EXPECT_EQ(to_hex(port->written()),
              to_hex(c.sent + hex("1D 6B 44 08") + text_bytes("12345670")));
  }
}

}  // namespace
}  // namespace zev::test
