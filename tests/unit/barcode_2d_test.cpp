// SPDX-License-Identifier: MIT
// Two-dimensional symbols through barcode printing: the GS ( k records of each symbol, the
// module-size holds, long store records and the buffer limit.
#include <gtest/gtest.h>

#include <string>

#include "support/printer_fixture.h"

namespace zev::test {
namespace {

class Barcode2DTest : public PrinterFixture {
 protected:
  Bytes print(const std::string& data, int32_t code, int32_t width, int32_t height = 100,
              int32_t alignment = 1, int32_t position = 2) {
    port->clear_written();
    EXPECT_EQ(printer->print_barcode(data.c_str(), code, height, width, alignment, position),
              ZEV_OK);
    return port->written();
  }
};

TEST_F(Barcode2DTest, EachSymbolSendsItsRecords) {
  struct Case {
    int32_t code;
    int32_t width;
    Bytes sent;
    const char* why;
  };
  const Case cases[] = {
      {200, 3,
       hex("1B 61 01"
           " 1D 28 6B 03 00 30 41 00  1D 28 6B 03 00 30 42 00"
           " 1D 28 6B 03 00 30 43 03  1D 28 6B 03 00 30 44 03"
           " 1D 28 6B 05 00 30 50 30 41 42  1D 28 6B 03 00 30 51 30"),
       "PDF417"},
      {202, 5,
       hex("1B 61 01 1D 28 6B 04 00 31 41 32 00  1D 28 6B 03 00 31 43 05"
           " 1D 28 6B 05 00 31 50 30 41 42  1D 28 6B 03 00 31 51 30"),
       "QR Code model 2"},
      {203, 5,
       hex("1B 61 01 1D 28 6B 04 00 31 41 31 00  1D 28 6B 03 00 31 43 05"
           " 1D 28 6B 05 00 31 50 30 41 42  1D 28 6B 03 00 31 51 30"),
       "QR Code model 1"},
      {204, 4,
       hex("1B 61 01 1D 28 6B 03 00 33 43 04"
           " 1D 28 6B 05 00 33 50 30 41 42  1D 28 6B 03 00 33 51 30"),
       "GS1 DataBar"},
      {205, 4,
       hex("1B 61 01 1D 28 6B 04 00 32 41 32 00"
           " 1D 28 6B 05 00 32 50 30 41 42  1D 28 6B 03 00 32 51 30"),
       "MaxiCode mode 2"},
      {206, 4,
       hex("1B 61 01 1D 28 6B 04 00 32 41 33 00"
           " 1D 28 6B 05 00 32 50 30 41 42  1D 28 6B 03 00 32 51 30"),
       "MaxiCode mode 3"},
      {207, 4,
       hex("1B 61 01 1D 28 6B 04 00 32 41 34 00"
           " 1D 28 6B 05 00 32 50 30 41 42  1D 28 6B 03 00 32 51 30"),
       "MaxiCode mode 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(to_hex(print("AB", c.code, c.width)), to_hex(c.sent));
  }
}

TEST_F(Barcode2DTest, ModuleSizeIsHeldToTheSymbolsRange) {
  struct Case {
    int32_t code;
    int32_t width;
    uint8_t module;
    size_t offset;  // of the module byte in what is sent
  };
  // Offsets: ESC a (3), then PDF417's third setting, or QR's second, or DataBar's first.
  const Case cases[] = {
      {200, -5, 0x02, 26}, {200, 0, 0x02, 26},  {200, 1, 0x02, 26},   {200, 2, 0x02, 26},
      {200, 3, 0x03, 26},  {200, 10, 0x03, 26}, {202, -1, 0x01, 19},  {202, 0, 0x01, 19},
      {202, 1, 0x01, 19},  {202, 5, 0x05, 19},  {202, 8, 0x08, 19},   {202, 20, 0x08, 19},
      {203, 0, 0x01, 19},  {203, 9, 0x08, 19},  {204, 1, 0x02, 10},   {204, 2, 0x02, 10},
      {204, 6, 0x06, 10},  {204, 7, 0x06, 10},  {204, 300, 0x06, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " width " << c.width);
    const Bytes sent = print("1", c.code, c.width);
    ASSERT_GT(sent.size(), c.offset);
    EXPECT_EQ(sent[c.offset - 1], 0x43);  // the module-size function
    EXPECT_EQ(sent[c.offset], c.module);
  }
}

TEST_F(Barcode2DTest, WidthHeightAndPositionChangeNothingElse) {
  // MaxiCode takes no module size; no symbol looks at the height or the HRI position.
  for (int32_t code : {200, 202, 203, 204, 205, 206, 207}) {
    SCOPED_TRACE(code);
    const Bytes base = print("DATA", code, 4, 100, 0, 0);
    EXPECT_EQ(print("DATA", code, 4, 7, 0, 2), base);
    EXPECT_EQ(print("DATA", code, 4, -300, 0, 1), base);
    if (code >= 205) {
      EXPECT_EQ(print("DATA", code, 50, 100, 0, 0), base);
    }
  }
}

TEST_F(Barcode2DTest, ConsecutiveCallsEachSendTheirOwnModuleSize) {
  EXPECT_EQ(print("x", 202, 7)[19], 0x07);
  EXPECT_EQ(print("x", 202, 2)[19], 0x02);
  EXPECT_EQ(print("x", 202, 7)[19], 0x07);
}

TEST_F(Barcode2DTest, DataIsStoredUnchangedWithItsCount) {
  // 300 bytes: pL 2F pH 01; every byte value but NUL, which ends the text.
  std::string data;
  for (int i = 0; i < 300; ++i) data += static_cast<char>(1 + i % 255);
  const Bytes sent = print(data, 202, 3);
  const Bytes expected = hex("1B 61 01 1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 03") +
                         hex("1D 28 6B 2F 01 31 50 30") + text_bytes(data) +
                         hex("1D 28 6B 03 00 31 51 30");
  EXPECT_EQ(to_hex(sent), to_hex(expected));
}

TEST_F(Barcode2DTest, EmptyDataSendsAnEmptyStoreRecord) {
  EXPECT_EQ(to_hex(print("", 204, 3)),
            "1B 61 01 1D 28 6B 03 00 33 43 03 1D 28 6B 03 00 33 50 30 1D 28 6B 03 00 33 51 30");
}

TEST_F(Barcode2DTest, DataUpToTheBufferIsSentAndLongerDataIsRefused) {
  struct Case {
    int32_t code;
    size_t longest;       // the most data bytes whose command fits 1024 bytes
    size_t store_offset;  // where the store record begins, after ESC a and the settings
    Bytes store_head;     // its head for the longest data
  };
  const Case cases[] = {
      {200, 976, 35, hex("1D 28 6B D3 03 30 50 30")},
      {202, 991, 20, hex("1D 28 6B E2 03 31 50 30")},
      {203, 991, 20, hex("1D 28 6B E2 03 31 50 30")},
      {204, 1000, 11, hex("1D 28 6B EB 03 33 50 30")},
      {205, 999, 12, hex("1D 28 6B EA 03 32 50 30")},
      {207, 999, 12, hex("1D 28 6B EA 03 32 50 30")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const Bytes sent = print(std::string(c.longest, 'Z'), c.code, 3);
    ASSERT_EQ(sent.size(), 3 + 1024u);
    EXPECT_EQ(Bytes(sent.begin() + c.store_offset, sent.begin() + c.store_offset + 8),
              c.store_head);
    EXPECT_EQ(Bytes(sent.begin() + c.store_offset + 8, sent.end() - 8), Bytes(c.longest, 'Z'));

    port->clear_written();
    for (size_t longer : {c.longest + 1, size_t{5000}}) {
      EXPECT_EQ(printer->print_barcode(std::string(longer, 'Z').c_str(), c.code, 0, 3, 0, 0),
                ZEV_ERR_BARCODE);
    }
    EXPECT_TRUE(port->written().empty());
  }
}

}  // namespace
}  // namespace zev::test
