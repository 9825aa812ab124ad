// SPDX-License-Identifier: MIT
// A handle's text over a scripted printer: the automatic code tables by default and a table
// set converting by that table on every system, a text in pieces going out in one write per
// call, and text held for its next piece going out before whatever the handle prints next,
// and at the close.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/driver_id.h"
#include "support/answering_printer.h"
#include "support/fake_clock.h"
#include "zev.h"

namespace zev::test {
namespace {

class HandleTextTest : public ::testing::Test {
 protected:
  HandleTextTest() {
    platform::set_port_opener(
        [this](const std::u16string&, bool, platform::OpenFailure*) { return port; });
    EXPECT_EQ(zev_open("COM1:", 1000, &printer), ZEV_OK) << zev_error_message(nullptr);
    port->clear_written();
  }
  ~HandleTextTest() override {
    if (printer) zev_close(printer);
    platform::set_port_opener(nullptr);
  }
  // The base, alignment and size blocks of plain left-aligned text in a table, and the
  // identification block: what goes before a call's text.
  Bytes blocks(uint8_t table) {
    uint8_t id[1024] = {};
    const uint32_t length = build_driver_id(id);
    return hex("00 00 1B 21 00 1D 42 00 1B 74") + Bytes{table} + hex("1B 52 00 1B 61 00 1D 21 00") +
           Bytes(id, id + length);
  }

  FakeClock clock;
  std::shared_ptr<ScriptedPort> port = answering_port();
  zev_printer* printer = nullptr;
};

TEST_F(HandleTextTest, AHandleChoosesItsTablesUntilOneIsSet) {
  int32_t table = 0;
  ASSERT_EQ(zev_get_code_table(printer, &table), ZEV_OK);
  EXPECT_EQ(table, ZEV_CODE_TABLE_AUTO) << "the handles' default";
  // Polish, then Russian, then Greek on one line.
  const char* line = "\u017C\u00F3\u0142w \u0416 \u03BB\n";
  struct Step {
    int32_t table;  // set before the line
    Bytes bytes;
    const char* why;
  } steps[] = {
      {ZEV_CODE_TABLE_AUTO, blocks(18) + hex("BE A2 88 77 20 1B 74 11 86 20 1B 74 0E A2 0A"),
       "PC852, PC866, PC737: ESC t where the text needs it"},
      {ZEV_CODE_TABLE_PC852, blocks(18) + hex("BE A2 88 77 20 3F 20 3F 0A"),
       "PC852 set: by its table on every system, '?' for what it lacks"},
      {ZEV_CODE_TABLE_WPC1251, blocks(46) + hex("3F 3F 3F 77 20 C6 20 3F 0A"),
       "WPC1251 set, not the system's code page"},
      {ZEV_CODE_TABLE_AUTO, blocks(18) + hex("BE A2 88 77 20 1B 74 11 86 20 1B 74 0E A2 0A"),
       "chosen again"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.why);
    ASSERT_EQ(zev_set_code_table(printer, s.table), ZEV_OK);
    ASSERT_EQ(zev_get_code_table(printer, &table), ZEV_OK);
    EXPECT_EQ(table, s.table);
    port->clear_written();
    ASSERT_EQ(zev_print_text(printer, line, ZEV_ALIGN_LEFT, 0, ZEV_TEXT_NORMAL), ZEV_OK);
    EXPECT_EQ(to_hex(port->written()), to_hex(s.bytes));
    EXPECT_EQ(port->write_calls().size(), (s.bytes.size() + 127) / 128) << "one write";
  }
  EXPECT_EQ(zev_set_code_table(printer, -2), ZEV_ERR_ARGUMENT);
}

TEST_F(HandleTextTest, HeldTextGoesOutBeforeWhatTheHandlePrintsNext) {
  // "Name: " waits for what follows to choose its table; whatever the handle prints next
  // sends it first, in the table it has (the start table), behind its own blocks.
  const Bytes held = blocks(0) + text_bytes("Name: ");
  uint8_t reply[4] = {};
  uint32_t reply_length = 0;
  const uint8_t cut[] = {0x1D, 0x56, 0x00};
  struct Case {
    const char* what;
    std::function<int32_t()> next;
    Bytes after;  // what the next call itself sends
  } cases[] = {
      {"line feed", [&] { return zev_line_feed(printer, 2); }, hex("0A 0A")},
      {"next position", [&] { return zev_next_position(printer); }, hex("0C")},
      {"raw bytes", [&] { return zev_raw(printer, cut, 3, reply, &reply_length); },
       hex("1D 56 00")},
      {"a barcode", [&] { return zev_print_barcode(printer, "1", ZEV_CODE39, 50, 2, 0, 0); },
       Bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    port->clear_written();
    ASSERT_EQ(zev_print_text(printer, "Name: ", 0, ZEV_TEXT_CONTINUES, 0), ZEV_OK);
    EXPECT_TRUE(port->written().empty()) << "held";
    ASSERT_EQ(c.next(), ZEV_OK);
    const Bytes sent = port->written();
    ASSERT_GE(sent.size(), held.size());
    EXPECT_EQ(to_hex(Bytes(sent.begin(), sent.begin() + static_cast<ptrdiff_t>(held.size()))),
              to_hex(held));
    if (!c.after.empty()) {
      EXPECT_EQ(to_hex(Bytes(sent.begin() + static_cast<ptrdiff_t>(held.size()), sent.end())),
                to_hex(c.after));
    }
  }
  // And at the close.
  port->clear_written();
  ASSERT_EQ(zev_print_text(printer, "Name: ", 0, ZEV_TEXT_CONTINUES, 0), ZEV_OK);
  EXPECT_EQ(zev_close(printer), ZEV_OK);
  printer = nullptr;
  EXPECT_EQ(to_hex(port->written()), to_hex(held));
}

TEST_F(HandleTextTest, APieceForAPrinterNotReadyIsNotTaken) {
  ASSERT_EQ(zev_print_text(printer, "Za", 0, ZEV_TEXT_CONTINUES, 0), ZEV_OK);
  // The cover opens (a status check found it): the next piece is refused and not taken; once
  // the printer is ready again the caller gives it again, and the text prints whole in its
  // table.
  Status& status = printer_of(printer)->status();
  status.set_state(ZEV_STATE_COVER_OPEN);
  port->clear_written();
  EXPECT_EQ(zev_print_text(printer, "\u017C\u00F3\u0142\u0107\n", 0, 0, 0), ZEV_ERR_NOT_READY);
  EXPECT_TRUE(port->written().empty());
  status.set_state(ZEV_STATE_READY);
  ASSERT_EQ(zev_print_text(printer, "\u017C\u00F3\u0142\u0107\n", 0, 0, 0), ZEV_OK);
  EXPECT_EQ(to_hex(port->written()),
            to_hex(blocks(18) + text_bytes("Za") + blocks(18) + hex("BE A2 88 86 0A")));
}

}  // namespace
}  // namespace zev::test
