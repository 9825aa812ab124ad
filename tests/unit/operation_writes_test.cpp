// SPDX-License-Identifier: MIT
// The port's writes per operation: each export that sends gathers its bytes and hands the
// port one write (a large raster or many line feeds one per write's most), and waits for the
// line once, after the last.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/bmp_writer.h"
#include "support/default_printer.h"
#include "support/msr_support.h"
#include "support/utf16_exports.h"

namespace zev::test {
namespace {

class OperationWritesTest : public MsrFixture {
 protected:
  TempDir dir;
  const std::string logo = dir.write("logo.bmp", write_bmp(288, 96, solid(288, 96, kBlack), {1}));
  // 384 x 2000 at its own width: 96 000 bytes of raster.
  const std::string tall =
      dir.write("tall.bmp", write_bmp(384, 2000, solid(384, 2000, kBlack), {24}));
};

TEST_F(OperationWritesTest, EachOperationHandsThePortOneWriteAndDrainsOnce) {
  const std::u16string logo_path = utf16(logo);
  const std::u16string tall_path = utf16(tall);
  const uint8_t raw[] = {0x1B, 0x40, 0x0A};
  const struct {
    const char* why;
    std::function<int32_t()> operation;
    std::vector<size_t> writes;  // bytes of each write call; empty: one of all bytes sent
  } cases[] = {
      {"PrintText: the three mode blocks, the identification block and the text",
       [] { return PrintText(u"Hello, world\n", 1, 2, 0x11); },
       {}},
      {"PrintText of no text", [] { return PrintText(u"", 0, 0, 0); }, {}},
      {"PrintBarcode: ESC a and the linear command",
       [] { return PrintBarcode("12345670", ZEV_JAN8, 80, 2, 1, 2); },
       {}},
      {"PrintBarcode: ESC a and a QR Code's records",
       [] { return PrintBarcode(std::string(300, 'q').c_str(), ZEV_QR, 0, 3, 0, 0); },
       {}},
      {"LineFeed", [] { return LineFeed(300); }, {}},
      {"NextPrintPos", [] { return NextPrintPos(); }, {}},
      {"PrintBitmap: the alignment prefix and the raster",
       [&] { return PrintBitmap(logo_path.c_str(), -2, 1, 50); },
       {}},
      {"PrintBitmap of a raster larger than a write's most",
       [&] { return PrintBitmap(tall_path.c_str(), -2, 0, 50); },
       {kWritePiece, 5 + 8 + 48 * 2000 - kWritePiece}},
      {"DirectIO without a reply", [&] { return DirectIO(raw, sizeof raw, nullptr, nullptr); }, {}},
      {"MsrReadReady: the arming command", [] { return MsrReadReady(); }, {}},
      {"MsrReadCancel: the disarming command", [] { return MsrReadCancel(); }, {}},
  };
  ScopedDefaultPrinter installed(printer.get());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    port->clear_written();
    const size_t drains_before = port->drains().size();
    ASSERT_EQ(c.operation(), ZEV_OK);
    const size_t sent = port->written().size();
    ASSERT_GT(sent, 0u);
    EXPECT_EQ(port->write_calls(), c.writes.empty() ? std::vector<size_t>{sent} : c.writes);
    const std::vector<size_t> drains = port->drains();
    EXPECT_EQ(
        std::vector<size_t>(drains.begin() + static_cast<ptrdiff_t>(drains_before), drains.end()),
        std::vector<size_t>{sent})
        << "the line waited for once, after the last byte";
  }
}

}  // namespace
}  // namespace zev::test
