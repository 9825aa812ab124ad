// SPDX-License-Identifier: MIT
// Bad input at every export (null pointers, negative and huge numbers, long texts), with no
// printer open and with one open over a scripted port; docs/results.md lists the answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "interface/frame.h"
#include "support/answering_printer.h"
#include "support/bmp_writer.h"
#include "support/fake_clock.h"
#include "support/scoped_code_page.h"
#include "support/utf16_exports.h"
#include "zev.h"

namespace zev::test {
namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr uint32_t kHuge = std::numeric_limits<uint32_t>::max();
constexpr size_t kLong = 100000;

const std::u16string kLongText(kLong, u'A');
const std::string kLongData(kLong, '1');

// Caller buffers are heap blocks of the exact size a call may fill, so that the address
// sanitizer sees any byte written past them.

// One call with its documented result. Pointer results count as 0 (null) or 1.
struct Row {
  const char* what;
  std::function<int64_t()> call;
  int64_t result;
};

void expect_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.call(), row.result);
  }
}

// ---------------------------------------------------------------------------------------
// No printer open: every export gives its no-printer result whatever it is handed, and
// touches nothing it was handed.

TEST(ExportsBadInputTest, NoPrinterOpenEveryExportGivesItsResult) {
  ASSERT_EQ(default_printer(), nullptr);
  uint32_t length = 7;
  expect_rows({
      {"PrinterClose", [] { return PrinterClose(); }, 0},
      {"GetResultCode", [] { return GetResultCode(); }, 101},
      {"CheckPrinter", [] { return CheckPrinter(); }, 101},
      {"GetStat", [] { return GetStat(); }, 64},
      {"GetPowerValue", [] { return GetPowerValue(); }, 101},
      {"DirectIO null, huge", [] { return DirectIO(nullptr, kHuge, nullptr, nullptr); }, 101},
      {"DirectIO null, wanted", [&] { return DirectIO(nullptr, 0, nullptr, &length); }, 101},
      {"PrintText null, min", [] { return PrintText(nullptr, kMin, kMin, kMin); }, 101},
      {"PrintText long", [] { return PrintText(kLongText.c_str(), kMax, kMax, kMax); }, 101},
      {"SetCharacterSet min",
       [] {
         SetCharacterSet(kMin);
         return GetCharacterSet();
       },
       101},
      {"SetInterChrSet -1",
       [] {
         SetInterChrSet(-1);
         return GetInterChrSet();
       },
       101},
      {"LineFeed min", [] { return LineFeed(kMin); }, 101},
      {"LineFeed max", [] { return LineFeed(kMax); }, 101},
      {"NextPrintPos", [] { return NextPrintPos(); }, 101},
      {"PrintBitmap null", [] { return PrintBitmap(nullptr, kMin, kMin, kMin); }, 101},
      {"PrintBitmap long", [] { return PrintBitmap(kLongText.c_str(), kMax, kMax, kMax); }, 101},
      {"PrintBarcode null", [] { return PrintBarcode(nullptr, kMin, kMin, kMin, kMin, kMin); },
       101},
      {"PrintBarcode long",
       [] { return PrintBarcode(kLongData.c_str(), ZEV_CODE128, kMax, kMax, kMax, kMax); }, 101},
      {"MsrReadReady", [] { return MsrReadReady(); }, 101},
      {"MsrReadCancel", [] { return MsrReadCancel(); }, 101},
      {"MsrReadTrack null", [] { return MsrReadTrack(nullptr, nullptr, nullptr); }, 101},
      {"MsrRead1Track null, huge", [] { return MsrRead1Track(nullptr, kHuge); }, 101},
      {"MsrRead2Track null, huge", [] { return MsrRead2Track(nullptr, kHuge); }, 101},
      {"MsrRead3Track null, huge", [] { return MsrRead3Track(nullptr, kHuge); }, 101},
      {"MsrReadFullTrack null, huge", [] { return MsrReadFullTrack(nullptr, kHuge); }, 101},
      {"GetTrack1", [] { return GetTrack1() != nullptr; }, 0},
      {"GetTrack2", [] { return GetTrack2() != nullptr; }, 0},
      {"GetTrack3", [] { return GetTrack3() != nullptr; }, 0},
      {"SetMsrMsgMode min",
       [] {
         SetMsrMsgMode(kMin);
         return GetMsrMessageValue();
       },
       0},
      {"SetMsrMessageValue min", [] { return SetMsrMessageValue(kMin); }, 0},
      {"SetMsrMessageValue max", [] { return SetMsrMessageValue(kMax); }, 0},
      {"GetMsrMessageValue", [] { return GetMsrMessageValue(); }, 0},
      {"ZevSetMessageHandler null",
       [] {
         ZevSetMessageHandler(nullptr, nullptr);
         return 0;
       },
       0},
  });
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(default_printer(), nullptr);
}

// ---------------------------------------------------------------------------------------
// PrinterOpen: descriptors that name no port, or a port with a speed nobody offers.

class PrinterOpenBadInputTest : public ::testing::Test {
 protected:
  ~PrinterOpenBadInputTest() override { PrinterClose(); }
  FakeClock clock;
  std::shared_ptr<ScriptedPort> port = answering_port();
};

TEST_F(PrinterOpenBadInputTest, DescriptorsThatNameNoPortAreRefusedBeforeAnyOpen) {
  ScopedPortOpener opener(port);
  const std::u16string no_colon(kLong, u'C');
  for (const char16_t* descriptor :
       {static_cast<const char16_t*>(nullptr), u"", u"115200", no_colon.c_str()}) {
    EXPECT_EQ(PrinterOpen(descriptor, kHuge), ZEV_ERR_NO_PRINTER);
    EXPECT_EQ(GetStat(), ZEV_STATE_NOT_OPEN);
    EXPECT_EQ(GetResultCode(), ZEV_ERR_NO_PRINTER);
  }
  EXPECT_TRUE(opener.names().empty());
  EXPECT_TRUE(port->written().empty());
}

TEST_F(PrinterOpenBadInputTest, ALongDeviceNameThatDoesNotExistFailsToOpen) {
  // The operating system's own opener: no such device.
  const std::u16string name = std::u16string(kLong, u'D') + u":";
  EXPECT_EQ(PrinterOpen(name.c_str(), 1000), ZEV_ERR_NO_PRINTER);
  EXPECT_EQ(PrinterOpen(u"COM\x00C5\xD800:", 1000),
            ZEV_ERR_NO_PRINTER);  // a lone surrogate in the name
  EXPECT_EQ(default_printer(), nullptr);
}

TEST_F(PrinterOpenBadInputTest, AnUnknownOrLongSpeedFallsBackAndHugeTimeOutsAreTaken) {
  ScopedPortOpener opener(port);
  struct Case {
    std::u16string descriptor;
    uint32_t timeout;
  };
  const Case cases[] = {
      {u"COM1:" + std::u16string(kLong, u'9'), 1000},
      {u"COM1:-1", 0x80000000u},  // INT32_MIN as the unsigned time-out
      {u"COM1:115200 ", kHuge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeout);
    ASSERT_EQ(PrinterOpen(c.descriptor.c_str(), c.timeout), ZEV_OK);
    EXPECT_EQ(port->settings()->baud_rate, 57600u);
    EXPECT_EQ(default_printer()->link().timeout_ms(), c.timeout);
    EXPECT_EQ(opener.names().back(), u"COM1:");
    // Still open: a second open with any descriptor is refused and changes nothing.
    EXPECT_EQ(PrinterOpen(nullptr, 0), ZEV_ERR_ALREADY_OPEN);
    EXPECT_EQ(PrinterClose(), ZEV_OK);
  }
}

// ---------------------------------------------------------------------------------------
// A printer open over a scripted port, ready; what it was sent since the open.

class OpenBadInputTest : public ::testing::Test {
 protected:
  OpenBadInputTest() {
    EXPECT_EQ(PrinterOpen(u"COM1:", 1000), ZEV_OK);
    port->clear_written();
  }
  ~OpenBadInputTest() override { PrinterClose(); }

  Bytes sent() const { return port->written(); }

  // The bytes of a text job after its mode blocks and identification block.
  static Bytes text_part(const Bytes& job) {
    if (job.size() < 26) return {};
    const size_t id_length = 6 + 12 + ((job[22] ^ job[25]) % 8);
    if (job.size() < 20 + id_length) return {};
    return Bytes(job.begin() + static_cast<long>(20 + id_length), job.end());
  }

  FakeClock clock;
  std::shared_ptr<ScriptedPort> port = answering_port();
  ScopedPortOpener opener{port};
};

TEST_F(OpenBadInputTest, DirectIoNullPointersAndCounts) {
  const Bytes command = hex("10 04 01");
  port->on_write(command, {Bytes(2000, 0x12)}, 0, true);  // more than any reply takes
  std::vector<uint8_t> reply(ZEV_RAW_REPLY_MAX);

  struct Case {
    const char* what;
    const uint8_t* command;
    uint32_t command_length;
    uint8_t* reply;
    bool has_wanted;
    uint32_t wanted;
    int32_t result;
    size_t sent;            // bytes that went out
    uint32_t wanted_after;  // the count left in *pnReplyLength
  };
  const Case cases[] = {
      {"null command, no length", nullptr, 0, nullptr, false, 0, 0, 0, 0},
      {"null command, length 3", nullptr, 3, reply.data(), true, 1, 300, 0, 1},
      {"null command, huge length", nullptr, kHuge, reply.data(), true, 1, 300, 0, 1},
      {"null command, no length, reply wanted", nullptr, 0, reply.data(), true, 1, 0, 0, 0},
      {"no reply count", command.data(), 3, reply.data(), false, 0, 0, 3, 0},
      {"reply wanted, null buffer", command.data(), 3, nullptr, true, 4, 301, 3, 4},
      {"nothing wanted, null buffer", command.data(), 3, nullptr, true, 0, 0, 3, 0},
      {"wanted 1025", command.data(), 3, reply.data(), true, 1025, 0, 3, ZEV_RAW_REPLY_MAX},
      {"wanted INT32_MIN", command.data(), 3, reply.data(), true, 0x80000000u, 0, 3,
       ZEV_RAW_REPLY_MAX},
      {"wanted huge", command.data(), 3, reply.data(), true, kHuge, 0, 3, ZEV_RAW_REPLY_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    port->clear_written();
    uint32_t wanted = c.wanted;
    EXPECT_EQ(DirectIO(c.command, c.command_length, c.reply, c.has_wanted ? &wanted : nullptr),
              c.result);
    EXPECT_EQ(sent().size(), c.sent);
    if (c.has_wanted) {
      EXPECT_EQ(wanted, c.wanted_after);
    }
    while (port->pending() > 0) {  // the rest of an answer, not taken: drop it
      uint8_t scrap[512];
      port->read(scrap, sizeof scrap);
    }
  }
  EXPECT_EQ(GetStat(), ZEV_STATE_READY);  // the pass-through never changes the state
}

TEST_F(OpenBadInputTest, DirectIoTakesNoMoreOfTheCommandThanThePortTakes) {
  // A count far beyond the command: the library holds no copy of it, so it reads the
  // caller's bytes only as the port takes them; the port refusing the rest ends it with 300.
  std::vector<uint8_t> command(8, 0x1B);
  port->accept_only(8);
  uint32_t wanted = 4;
  EXPECT_EQ(DirectIO(command.data(), kHuge, nullptr, &wanted), ZEV_ERR_WRITE);
  EXPECT_EQ(sent(), command);
  EXPECT_EQ(wanted, 4u);
}

TEST_F(OpenBadInputTest, PrintTextNullEmptyAndLongTexts) {
  std::u16string alternating, pairs;
  for (size_t i = 0; i < kLong / 2; ++i) {
    alternating += u"A\x4E2D";
    pairs += u"\xD83D\xDE00";
  }
  struct Case {
    const char* what;
    std::u16string text;
    bool null;
    const char* code_page;
    size_t text_bytes;
    uint8_t each;  // every text byte, when not 0
  };
  const Case cases[] = {
    {"null", u"", true, nullptr, 0, 0},
    {"empty", u"", false, nullptr, 0, 0},
    {"100000 ASCII", kLongText, false, nullptr, kLong, 'A'},
    {"100000 outside the code page", std::u16string(kLong, u'\x4E2D'), false, nullptr, kLong, '?'},
    {"100000 lone surrogates", std::u16string(kLong, u'\xD800'), false, nullptr, kLong, '?'},
    {"100000 three-byte UTF-8", std::u16string(kLong, u'\x4E2D'), false, "UTF-8", 3 * kLong, 0},
#if !defined(_WIN32)  // wine has no ISO-2022-JP
    // A stateful code page: each switch costs an escape sequence, 4.5 bytes a unit here.
    {"100000 alternating ISO-2022-JP", alternating, false, "ISO-2022-JP", 450000, 0},
#endif
    {"50000 surrogate pairs as UTF-8", pairs, false, "UTF-8", 4 * kLong / 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedCodePage code_page(c.code_page);
    port->clear_written();
    EXPECT_EQ(PrintText(c.null ? nullptr : c.text.c_str(), 0, 0, 0), ZEV_OK);
    const Bytes text = text_part(sent());
    EXPECT_EQ(text.size(), c.text_bytes);
    if (c.each) {
      EXPECT_EQ(text, Bytes(c.text_bytes, c.each));
    }
  }
}

TEST_F(OpenBadInputTest, PrintTextOutOfRangeModesUseTheirLowBitsOrNoAlignment) {
  struct Case {
    int32_t value;  // alignment, attribute and text size alike
    const char* blocks;
  };
  // Base mode (ESC ! n, GS B n, ESC t, ESC R), alignment (three zero bytes for no command),
  // size (GS ! low byte).
  const Case cases[] = {
      {kMin, "00 00 1B 21 00 1D 42 00 1B 74 00 1B 52 00 00 00 00 1D 21 00"},
      {-1, "00 00 1B 21 89 1D 42 01 1B 74 00 1B 52 00 00 00 00 1D 21 FF"},
      {3, "00 00 1B 21 09 1D 42 00 1B 74 00 1B 52 00 00 00 00 1D 21 03"},
      {1025, "00 00 1B 21 01 1D 42 00 1B 74 00 1B 52 00 00 00 00 1D 21 01"},
      {kMax, "00 00 1B 21 89 1D 42 01 1B 74 00 1B 52 00 00 00 00 1D 21 FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    port->clear_written();
    EXPECT_EQ(PrintText(u"x", c.value, c.value, c.value), ZEV_OK);
    const Bytes job = sent();
    ASSERT_GE(job.size(), 20u);
    EXPECT_EQ(to_hex(Bytes(job.begin(), job.begin() + 20)), c.blocks);
    EXPECT_EQ(text_part(job), text_bytes("x"));
  }
}

TEST_F(OpenBadInputTest, CodeTableSettersKeepTheLowByteSigned) {
  const std::pair<int32_t, int32_t> cases[] = {
      {kMin, 0}, {-1, -1}, {0, 0}, {200, -56}, {1025, 1}, {kMax, -1},
  };
  for (const auto& [value, kept] : cases) {
    SCOPED_TRACE(value);
    SetCharacterSet(value);
    SetInterChrSet(value);
    EXPECT_EQ(GetCharacterSet(), kept);
    EXPECT_EQ(GetInterChrSet(), kept);
    port->clear_written();
    ASSERT_EQ(PrintText(u"", 0, 0, 0), ZEV_OK);
    const Bytes job = sent();
    ASSERT_GE(job.size(), 14u);
    EXPECT_EQ(job[10], static_cast<uint8_t>(kept));  // ESC t n
    EXPECT_EQ(job[13], static_cast<uint8_t>(kept));  // ESC R n
  }
}

TEST_F(OpenBadInputTest, LineFeedCounts) {
  struct Case {
    int32_t count;
    size_t port_takes;  // 0: all
    int32_t result;
    size_t feeds;
  };
  const Case cases[] = {
      {kMin, 0, 0, 0},
      {-1, 0, 0, 0},
      {0, 0, 0, 0},
      {1, 0, 0, 1},
      {1025, 0, 0, 1025},
      // A count of two thousand million lines: sent in pieces until the port refuses.
      {kMax, 4096, 300, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    port->clear_written();
    if (c.port_takes) port->accept_only(c.port_takes);
    EXPECT_EQ(LineFeed(c.count), c.result);
    EXPECT_EQ(sent(), Bytes(c.feeds, 0x0A));
    for (size_t call : port->write_calls()) EXPECT_LE(call, kWritePiece);
  }
}

class BitmapBadInputTest : public OpenBadInputTest {
 protected:
  TempDir dir;
  const std::string bmp =
      dir.write("dots.bmp", write_bmp(8, 8, solid(8, 8, {0x40, 0x40, 0x40}), BmpLayout{}));
  const std::string not_bmp = dir.write("text.bmp", text_bytes("not a bitmap at all"));
};

TEST_F(BitmapBadInputTest, PathsThatLoadNothingGive400) {
  const std::u16string too_long = utf16(dir.path()) + u"/" + kLongText;
  const std::u16string directory = utf16(dir.path());
  const std::u16string missing = utf16(dir.path() + "/missing.bmp");
  const std::u16string garbage = utf16(not_bmp);
  const std::u16string lone = utf16(dir.path()) + u"/\xDC00.bmp";
  for (const char16_t* path : {static_cast<const char16_t*>(nullptr), u"", too_long.c_str(),
                               directory.c_str(), missing.c_str(), garbage.c_str(), lone.c_str()}) {
    EXPECT_EQ(PrintBitmap(path, -1, 0, 50), ZEV_ERR_BITMAP_LOAD);
  }
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(GetStat(), ZEV_STATE_READY);
}

TEST_F(BitmapBadInputTest, WidthsAlignmentsAndLevels) {
  struct Case {
    int32_t width;
    int32_t alignment;
    int32_t level;
    int32_t result;
    const char* head;  // prefix and raster head; empty: nothing sent
    uint8_t dots;      // every raster byte
  };
  // The 8 x 8 image is dark grey (64): level 50 (threshold 127) makes it black.
  const Case cases[] = {
      {kMin, 0, 50, 401, "", 0},
      {-3, 0, 50, 401, "", 0},
      {0, 0, 50, 401, "", 0},
      {-1, 0, 50, 0, "00 00 1B 61 00 1D 76 30 00 30 00 80 01", 0xFF},  // 384 wide
      {-2, 0, 50, 0, "00 00 1B 61 00 1D 76 30 00 01 00 08 00", 0xFF},  // its own 8
      {1025, 0, 50, 0, "00 00 1B 61 00 1D 76 30 00 30 00 80 01", 0xFF},
      {kMax, 0, 50, 0, "00 00 1B 61 00 1D 76 30 00 30 00 80 01", 0xFF},
      {8, kMin, 50, 0, "00 00 1B 61 00 1D 76 30 00 01 00 08 00", 0xFF},
      {8, kMax, 50, 0, "00 00 1B 61 00 1D 76 30 00 01 00 08 00", 0xFF},
      {8, 2, kMin, 0, "00 00 1B 61 02 1D 76 30 00 01 00 08 00", 0x00},  // all white
      {8, 1, kMax, 0, "00 00 1B 61 01 1D 76 30 00 01 00 08 00", 0xFF},  // all black
  };
  const std::u16string path = utf16(bmp);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.alignment << " " << c.level);
    port->clear_written();
    EXPECT_EQ(PrintBitmap(path.c_str(), c.width, c.alignment, c.level), c.result);
    const Bytes job = sent();
    if (*c.head == 0) {
      EXPECT_TRUE(job.empty());
      continue;
    }
    ASSERT_GE(job.size(), 13u);
    EXPECT_EQ(to_hex(Bytes(job.begin(), job.begin() + 13)), c.head);
    const size_t raster = size_t(job[9] | (job[10] << 8)) * size_t(job[11] | (job[12] << 8));
    EXPECT_EQ(Bytes(job.begin() + 13, job.end()), Bytes(raster, c.dots));
  }
}

TEST_F(BitmapBadInputTest, AScaleBeyondTheRasterLimitGives401AndSendsNothing) {
  // One dot wide and 60000 tall, printed 384 wide: 23 million rows, over a gigabyte of
  // raster. It is refused before any of it is made.
  const std::u16string tall =
      utf16(dir.write("tall.bmp", write_bmp(1, 60000, solid(1, 60000, {0, 0, 0}), BmpLayout{})));
  EXPECT_EQ(PrintBitmap(tall.c_str(), -1, 0, 50), ZEV_ERR_RASTER);
  EXPECT_EQ(PrintBitmap(tall.c_str(), kMax, 0, 50), ZEV_ERR_RASTER);
  EXPECT_EQ(PrintBitmap(tall.c_str(), -2, 0, 50), ZEV_OK);  // at its own width it fits
  EXPECT_EQ(sent().size(), 5u + 8u + 60000u);
}

TEST_F(OpenBadInputTest, PrintBarcodeRefusesBadDataAndCodesAndSendsNothing) {
  const std::string long_letters(kLong, 'A');
  struct Case {
    const char* what;
    const char* data;
    int32_t symbology;
  };
  const Case cases[] = {
      {"null CODE128", nullptr, 111},
      {"null QR", nullptr, 202},
      {"null PDF417", nullptr, 200},
      {"long CODE39", kLongData.c_str(), 109},
      {"long CODE128", kLongData.c_str(), 111},
      {"long ITF", kLongData.c_str(), 107},
      {"long QR", long_letters.c_str(), 202},
      {"long MaxiCode", long_letters.c_str(), 205},
      {"code INT32_MIN", "12345", kMin},
      {"code -1", "12345", -1},
      {"code 0", "12345", 0},
      {"code 201", "12345", 201},
      {"code 1025", "12345", 1025},
      {"code INT32_MAX", "12345", kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PrintBarcode(c.data, c.symbology, 80, 2, 0, 0), ZEV_ERR_BARCODE);
  }
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(GetStat(), ZEV_STATE_READY);
}

TEST_F(OpenBadInputTest, PrintBarcodeDataWithoutTerminatorIsReadNoFurtherThanItsLimit) {
  // Blocks with no zero byte, one byte longer than the longest data a command takes: the
  // data is refused, and nothing past the block is read (the address sanitizer would see).
  struct Case {
    int32_t symbology;
    size_t block;
  };
  const Case cases[] = {
      {109, 256},                    // linear: at most 255 bytes
      {111, 256},                    //
      {202, 1024 - 33 + 1},          // QR: 33 bytes of records around the data
      {200, 1024 - 8 * 4 - 16 + 1},  // PDF417: four settings, store and print
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbology);
    const std::vector<char> data(c.block, 'A');
    EXPECT_EQ(PrintBarcode(data.data(), c.symbology, 80, 2, 0, 0), ZEV_ERR_BARCODE);
  }
  EXPECT_TRUE(sent().empty());
}

TEST_F(OpenBadInputTest, PrintBarcodeOutOfRangeSizesUseLowBytesOrLimits) {
  struct Case {
    const char* data;
    int32_t symbology;
    int32_t value;  // height, width, alignment and text position alike
    const char* head;
  };
  const Case cases[] = {
      // ESC a, then the linear setup: NUL NUL, ESC a, GS H, GS f 1, GS h, GS w, GS k m n.
      {"CODE39", 109, kMin, "1B 61 00 00 00 1B 61 00 1D 48 00 1D 66 01 1D 68 00 1D 77 00"},
      {"CODE39", 109, -1, "1B 61 00 00 00 1B 61 00 1D 48 00 1D 66 01 1D 68 FF 1D 77 FF"},
      {"CODE39", 109, 1025, "1B 61 00 00 00 1B 61 00 1D 48 00 1D 66 01 1D 68 01 1D 77 01"},
      // QR: the module size is held to 1..8.
      {"QR", 202, kMin, "1B 61 00 1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 01"},
      {"QR", 202, kMax, "1B 61 00 1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 08"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.symbology << " " << c.value);
    port->clear_written();
    EXPECT_EQ(PrintBarcode(c.data, c.symbology, c.value, c.value, c.value, c.value), ZEV_OK);
    const Bytes job = sent();
    ASSERT_GE(job.size(), 20u);
    EXPECT_EQ(to_hex(Bytes(job.begin(), job.begin() + 20)), c.head);
  }
}

TEST_F(OpenBadInputTest, CardFetchesWithNothingWaiting) {
  std::vector<uint8_t> track(ZEV_TRACK_SIZE);
  expect_rows({
      {"MsrReadTrack null, never armed", [] { return MsrReadTrack(nullptr, nullptr, nullptr); }, 0},
      {"MsrRead1Track null, 0", [] { return MsrRead1Track(nullptr, 0); }, 603},
      {"MsrRead2Track null, huge", [] { return MsrRead2Track(nullptr, kHuge); }, 603},
      {"MsrRead3Track, huge", [&] { return MsrRead3Track(track.data(), kHuge); }, 603},
      {"MsrReadFullTrack null, huge", [] { return MsrReadFullTrack(nullptr, kHuge); }, 603},
      {"GetTrack1", [] { return GetTrack1() != nullptr; }, 0},
      {"GetTrack2 empty text", [] { return GetTrack2() != nullptr && *GetTrack2() == 0; }, 1},
      {"MsrReadCancel not armed", [] { return MsrReadCancel(); }, 602},
  });
  EXPECT_EQ(track, std::vector<uint8_t>(ZEV_TRACK_SIZE, 0));
  EXPECT_EQ(GetStat(), ZEV_STATE_READY);
}

TEST_F(OpenBadInputTest, CardFetchesWithNullBuffersAndHugeLengths) {
  ASSERT_EQ(MsrReadReady(), ZEV_OK);
  ASSERT_TRUE(swipe(*port));
  // Armed: the pass-through and printing refuse before they look at their arguments.
  EXPECT_EQ(DirectIO(nullptr, kHuge, nullptr, nullptr), ZEV_ERR_MSR_ARMED);
  EXPECT_EQ(PrintText(nullptr, kMin, kMin, kMin), ZEV_ERR_NOT_READY);
  EXPECT_EQ(LineFeed(kMax), ZEV_ERR_NOT_READY);

  // Null buffers with a length take nothing, and the data stays waiting.
  EXPECT_EQ(MsrRead1Track(nullptr, 1025), ZEV_ERR_MSR_NO_BUFFER);
  EXPECT_EQ(MsrRead2Track(nullptr, kHuge), ZEV_ERR_MSR_NO_BUFFER);
  EXPECT_EQ(MsrReadFullTrack(nullptr, 0x80000000u), ZEV_ERR_MSR_NO_BUFFER);
  // MsrReadTrack with no buffers ends the armed state and copies nothing.
  EXPECT_EQ(MsrReadTrack(nullptr, nullptr, nullptr), ZEV_OK);
  EXPECT_EQ(GetStat(), ZEV_STATE_READY);
  // A later call with a buffer of exactly 200 bytes takes that one track.
  std::vector<uint8_t> track3(ZEV_TRACK_SIZE);
  EXPECT_EQ(MsrReadTrack(nullptr, nullptr, track3.data()), ZEV_OK);
  EXPECT_EQ(track_text(track3.data(), track3.size()), kTrack3);

  // Huge lengths are cut to the stored size: buffers of exactly that size suffice.
  std::vector<uint8_t> track1(ZEV_TRACK_SIZE), track2(ZEV_TRACK_SIZE), full(ZEV_FULL_TRACK_SIZE);
  EXPECT_EQ(MsrRead1Track(track1.data(), kHuge), ZEV_OK);
  EXPECT_EQ(track_text(track1.data(), track1.size()), kTrack1);
  EXPECT_EQ(MsrRead2Track(track2.data(), 0x80000000u), ZEV_OK);
  EXPECT_EQ(track_text(track2.data(), track2.size()), kTrack2);
  EXPECT_EQ(MsrRead3Track(track3.data(), 1), ZEV_ERR_MSR_NO_DATA);
  EXPECT_EQ(MsrReadFullTrack(full.data(), kHuge), ZEV_OK);
  EXPECT_EQ(track_text(full.data(), full.size()),
            kTrack1 + "\x1C" + kTrack2 + "\x1C" + kTrack3 + "\x1C");
  // Each was handed out once.
  EXPECT_EQ(MsrRead1Track(track1.data(), kHuge), ZEV_ERR_MSR_NO_DATA);
  EXPECT_EQ(MsrReadFullTrack(full.data(), kHuge), ZEV_ERR_MSR_NO_DATA);
  EXPECT_EQ(MsrReadTrack(nullptr, nullptr, nullptr), ZEV_OK);
}

TEST_F(OpenBadInputTest, CardShortLengthsCopyThatMuchAndZeroHandsOutNothing) {
  ASSERT_EQ(MsrReadReady(), ZEV_OK);
  ASSERT_TRUE(swipe(*port));
  std::vector<uint8_t> one(1);
  EXPECT_EQ(MsrRead3Track(one.data(), 1), ZEV_OK);
  EXPECT_EQ(one[0], kTrack3[0]);
  EXPECT_EQ(MsrRead3Track(one.data(), 1), ZEV_ERR_MSR_NO_DATA);
  EXPECT_EQ(MsrRead1Track(nullptr, 0), ZEV_OK);
  EXPECT_EQ(MsrRead1Track(nullptr, 0), ZEV_ERR_MSR_NO_DATA);
  EXPECT_EQ(MsrReadFullTrack(nullptr, 0), ZEV_OK);
  EXPECT_EQ(MsrReadFullTrack(nullptr, 0), ZEV_ERR_MSR_NO_DATA);
  EXPECT_EQ(MsrReadCancel(), ZEV_OK);
}

void count_message(uint32_t message, uintptr_t, intptr_t, void* context) {
  *static_cast<int64_t*>(context) = message;
}

TEST_F(OpenBadInputTest, MessageSettingsTakeAnyValue) {
  // The message number is the offset plus 1024, wrapping at the top of the range.
  for (int32_t offset : {kMin, -1025, -1, 0, 1025, kMax}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(SetMsrMessageValue(offset), 1);
    EXPECT_EQ(GetMsrMessageValue(), static_cast<int32_t>(static_cast<uint32_t>(offset) + 1024u));
  }
  // Any switch value but 0 turns the card message on; the number is handed out unsigned.
  int64_t seen = -1;
  ZevSetMessageHandler(&count_message, &seen);
  SetMsrMsgMode(kMin);
  ASSERT_EQ(MsrReadReady(), ZEV_OK);
  ASSERT_TRUE(swipe(*port));
  ZevSetMessageHandler(nullptr, nullptr);
  EXPECT_EQ(seen, int64_t{0x800003FF});
  EXPECT_EQ(MsrReadCancel(), ZEV_OK);
}

}  // namespace
}  // namespace zev::test
