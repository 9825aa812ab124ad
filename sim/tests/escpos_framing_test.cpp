// SPDX-License-Identifier: MIT
// The command table as the interpreter frames it: every command, with its longest parameters,
// is read as one command and leaves the text after it alone; random streams of commands change
// the card reader only through its own commands; the command list in sim/README.md and the
// fuzz dictionary hold every command of the table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sim/escpos_interpreter.h"
#include "sim/tests/text_lines.h"

namespace zev::sim {
namespace {

using Bytes = std::vector<uint8_t>;
using Rng = std::mt19937;

const std::filesystem::path kSource = std::filesystem::path(__FILE__).parent_path().parent_path();

void put16(Bytes& b, size_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// The bytes of one command of the table, written here from each shape's own rules, not by the
// interpreter's measure: with its longest parameters, or with random ones (and random lengths)
// when `rng` is given. `fill` gives the free parameter bytes.
Bytes form(const CommandEntry& entry, Rng* rng) {
  auto pick = [&](int lo, int hi) {
    return rng ? std::uniform_int_distribution<int>(lo, hi)(*rng) : hi;
  };
  // Free bytes: the card reader's disarm byte when longest, anything when random.
  auto fill = [&](Bytes& b, size_t n) {
    for (size_t i = 0; i < n; ++i) b.push_back(rng ? static_cast<uint8_t>(pick(0, 255)) : 0x04);
  };
  Bytes b(entry.intro.begin(), entry.intro.end());
  switch (entry.shape) {
    case Shape::kFixed:
      fill(b, static_cast<size_t>(entry.params));
      break;
    case Shape::kOptionalByte:
      // Always with its byte: without one, the next command's first byte could be taken.
      b.push_back(static_cast<uint8_t>(pick(0, entry.params)));
      break;
    case Shape::kLength16: {
      fill(b, static_cast<size_t>(entry.params));
      const size_t n = static_cast<size_t>(pick(0, 300));
      put16(b, n);
      fill(b, n);
      break;
    }
    case Shape::kLength32: {
      const size_t n = static_cast<size_t>(pick(0, 300));
      put16(b, n);
      put16(b, 0);
      fill(b, n);
      break;
    }
    case Shape::kBitImage: {
      const int modes[] = {0, 1, 32, 33};
      const int m = modes[pick(0, 3)];
      const size_t columns = static_cast<size_t>(pick(0, 100));
      b.push_back(static_cast<uint8_t>(m));
      put16(b, columns);
      fill(b, columns * (m >= 32 ? 3 : 1));
      break;
    }
    case Shape::kRaster: {
      const size_t x = static_cast<size_t>(pick(0, 10)), y = static_cast<size_t>(pick(0, 10));
      b.push_back(static_cast<uint8_t>(pick(0, 3)));
      put16(b, x);
      put16(b, y);
      fill(b, x * y);
      break;
    }
    case Shape::kDownloadImage: {
      const int x = pick(0, 2), y = pick(0, 3);
      b.push_back(static_cast<uint8_t>(x));
      b.push_back(static_cast<uint8_t>(y));
      fill(b, static_cast<size_t>(x * y * 8));
      break;
    }
    case Shape::kNvImages: {
      const int count = pick(0, 2);
      b.push_back(static_cast<uint8_t>(count));
      for (int i = 0; i < count; ++i) {
        const int x = pick(1, 2), y = pick(1, 2);
        put16(b, static_cast<size_t>(x));
        put16(b, static_cast<size_t>(y));
        fill(b, static_cast<size_t>(x * y * 8));
      }
      break;
    }
    case Shape::kUserCharacters: {
      const int first = pick(32, 126);
      const int last = rng ? pick(first, std::min(126, first + 4)) : 126;
      b.push_back(3);
      b.push_back(static_cast<uint8_t>(first));
      b.push_back(static_cast<uint8_t>(last));
      for (int c = first; c <= last; ++c) {
        const int x = pick(0, 12);
        b.push_back(static_cast<uint8_t>(x));
        fill(b, static_cast<size_t>(3 * x));
      }
      break;
    }
    case Shape::kTabs: {
      // Ascending positions; the longest has all 32 (and so no NUL), random ones end in NUL.
      const int count = rng ? pick(0, 31) : 32;
      for (int i = 1; i <= count; ++i) b.push_back(static_cast<uint8_t>(i * 7));
      if (rng) b.push_back(0);
      break;
    }
    case Shape::kBarcode:
      if (rng && pick(0, 1) == 0) {
        b.push_back(4);  // CODE39 up to its NUL
        for (int i = pick(0, 20); i > 0; --i)
          b.push_back(static_cast<uint8_t>("AZ09-. "[pick(0, 6)]));
        b.push_back(0);
      } else {
        const size_t n = static_cast<size_t>(pick(0, 255));
        b.push_back(73);
        b.push_back(static_cast<uint8_t>(n));
        fill(b, n);
      }
      break;
    case Shape::kOldSymbol: {
      fill(b, 3);
      const size_t n = static_cast<size_t>(pick(0, 300));
      put16(b, n);
      fill(b, n);
      break;
    }
    case Shape::kQuery: {
      fill(b, 2);
      const size_t n = static_cast<size_t>(pick(0, 300));
      put16(b, n);
      fill(b, n);
      break;
    }
    case Shape::kDriverId: {
      b = expected_driver_id_block(static_cast<uint8_t>(pick(0x21, 0x40)), 0x7E);
      break;
    }
    case Shape::kCounter: {
      b.push_back(';');
      for (int f = 0; f < 5; ++f) {
        for (int d = pick(0, 5); d > 0; --d) b.push_back(static_cast<uint8_t>('0' + pick(0, 9)));
        b.push_back(';');
      }
      break;
    }
    case Shape::kNvMemory: {
      b.push_back('1');
      fill(b, 5);
      const size_t n = static_cast<size_t>(pick(0, 300));
      put16(b, n);
      fill(b, n);
      break;
    }
    case Shape::kCut:
      b.push_back(66);
      fill(b, 1);
      break;
    case Shape::kStatusQuery:
      b.push_back(7);
      fill(b, 1);
      break;
    case Shape::kRealTime:
      b.insert(b.end(), {8, 1, 3, 20, 1, 6, 2, 8});
      break;
  }
  return b;
}

bool is_reader_command(const CommandEntry& entry) {
  return entry.intro == "\x04" || (entry.intro.size() == 3 && entry.intro.substr(0, 2) == "\x1bM");
}

bool is_reader_request(DeviceRequest r) {
  return r == DeviceRequest::kArm || r == DeviceRequest::kDisarm ||
         r == DeviceRequest::kReaderSetting;
}

struct Host : InterpreterHost {
  std::vector<std::string> lines;
  std::vector<std::pair<DeviceRequest, int>> requests;
  void log(std::string line) override { lines.push_back(std::move(line)); }
  void request(DeviceRequest what, int arg) override { requests.emplace_back(what, arg); }
};

// Keeps the characters handed to the paper, line by line.
using Paper = test::TextLines;

std::u32string all_text(const Paper& p) {
  std::u32string out;
  for (const std::u32string& line : p.lines) out += line;
  return out;
}

// The modes an interpreter holds, in words, to compare two of them.
std::string modes(const Interpreter& in) {
  const TextStyle& s = in.style();
  const Layout& l = in.layout();
  return std::to_string(static_cast<int>(s.font)) + " " + std::to_string(s.emphasized) +
         std::to_string(s.underline) + std::to_string(s.reverse) + std::to_string(s.italic) +
         std::to_string(s.upside_down) + std::to_string(s.rotated) + " " +
         std::to_string(s.width_mul) + "x" + std::to_string(s.height_mul) + " sp" +
         std::to_string(s.spacing) + " align " + std::to_string(static_cast<int>(in.align())) +
         " table " + std::to_string(in.code_table()) + "/" +
         std::to_string(in.international_set()) + " layout " + std::to_string(l.left_margin) + "," +
         std::to_string(l.print_width) + "," + std::to_string(l.line_spacing) + " page " +
         std::to_string(in.page_mode());
}

TEST(CommandTable, EachCommandWithItsLongestParametersLeavesTheTextAfterItAlone) {
  const std::string sentinel = "SENTINEL";
  for (const CommandEntry& entry : Interpreter::commands()) {
    const Bytes command = form(entry, nullptr);
    ASSERT_EQ(Interpreter::find_command(command.data(), command.size()), &entry) << entry.name;
    Bytes stream = command;
    stream.insert(stream.end(), sentinel.begin(), sentinel.end());
    for (size_t piece : {stream.size(), size_t{1}}) {
      SCOPED_TRACE(std::string(entry.name) + ", pieces of " + std::to_string(piece));
      Host host;
      Paper paper;
      Interpreter interpreter(host, &paper);
      for (size_t at = 0; at < stream.size(); at += piece)
        interpreter.feed(stream.data() + at, std::min(piece, stream.size() - at));
      interpreter.finish();
      // One line for the command, then the sentinel as text: no parameter byte was left over.
      ASSERT_EQ(host.lines.size(), 2u) << ::testing::PrintToString(host.lines);
      EXPECT_EQ(host.lines[0].find("unknown bytes"), std::string::npos) << host.lines[0];
      EXPECT_EQ(host.lines[1], "text \"" + sentinel + "\" (8 bytes)");
      EXPECT_NE(all_text(paper).find(U"SENTINEL"), std::u32string::npos);
      // What is only logged or framed leaves every mode as it was.
      if (entry.handling == Handling::kLogged || entry.handling == Handling::kFramed) {
        Host fresh_host;
        Interpreter fresh(fresh_host, nullptr);
        EXPECT_EQ(modes(interpreter), modes(fresh)) << host.lines[0];
      }
      // The card reader hears only its own commands, whatever their parameters hold.
      for (const auto& [what, arg] : host.requests)
        EXPECT_TRUE(!is_reader_request(what) || is_reader_command(entry)) << host.lines[0];
      if (entry.handling != Handling::kAnswered) {
        for (const auto& [what, arg] : host.requests)
          EXPECT_TRUE(what == DeviceRequest::kCut || what == DeviceRequest::kFormFeed)
              << host.lines[0];
      }
    }
  }
}

TEST(CommandTable, NamesEachIntroducerOnce) {
  const auto table = Interpreter::commands();
  for (size_t i = 0; i < table.size(); ++i)
    for (size_t k = i + 1; k < table.size(); ++k)
      EXPECT_NE(table[i].intro, table[k].intro) << table[i].name << " and " << table[k].name;
}

// A stream of random commands with random parameters (text, runs of NUL and LF, and bytes that
// begin no command among them): the card reader's requests are exactly those of the card-reader
// commands put into it, in order, whatever the pieces it arrives in.
TEST(CommandTable, RandomStreamsReachTheCardReaderOnlyThroughItsCommands) {
  std::vector<const CommandEntry*> others, reader;
  for (const CommandEntry& entry : Interpreter::commands())
    (is_reader_command(entry) ? reader : others).push_back(&entry);
  ASSERT_EQ(reader.size(), 6u);
  const uint8_t beginning_nothing[] = {0x01, 0x02, 0x03, 0x05, 0x06, 0x0B, 0x0E, 0x0F, 0x11, 0x12,
                                       0x13, 0x15, 0x16, 0x17, 0x19, 0x1A, 0x1E, 0x7F, 0xC3, 0x20};
  for (unsigned seed = 1; seed <= 300; ++seed) {
    Rng rng(seed);
    Bytes stream;
    std::vector<std::pair<DeviceRequest, int>> expected;
    for (int i = 0; i < 60; ++i) {
      const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
      if (kind == 0) {
        const CommandEntry& entry = *reader[rng() % reader.size()];
        stream.insert(stream.end(), entry.intro.begin(), entry.intro.end());
        const char letter = entry.intro.size() == 3 ? entry.intro[2] : 0x04;
        if (letter == 'I')
          expected.emplace_back(DeviceRequest::kReaderSetting, 0);
        else if (letter == 'c' || letter == 0x04)
          expected.emplace_back(DeviceRequest::kDisarm, letter);
        else
          expected.emplace_back(DeviceRequest::kArm, letter);
      } else if (kind == 1) {
        stream.push_back(beginning_nothing[rng() % sizeof beginning_nothing]);
      } else {
        // A command of any other kind, as its own introducer names it (random parameters may
        // not turn it into another, such as ESC M x into a card-reader command).
        for (;;) {
          const CommandEntry& entry = *others[rng() % others.size()];
          const Bytes command = form(entry, &rng);
          if (Interpreter::find_command(command.data(), command.size()) != &entry) continue;
          stream.insert(stream.end(), command.begin(), command.end());
          break;
        }
      }
    }
    Host host;
    Paper paper;
    Interpreter interpreter(host, &paper);
    for (size_t at = 0; at < stream.size();) {
      const size_t piece = std::uniform_int_distribution<size_t>(1, 40)(rng);
      interpreter.feed(stream.data() + at, std::min(piece, stream.size() - at));
      at += piece;
    }
    interpreter.finish();
    std::vector<std::pair<DeviceRequest, int>> seen;
    for (const auto& r : host.requests)
      if (is_reader_request(r.first)) seen.push_back(r);
    ASSERT_EQ(seen, expected) << "seed " << seed;
    for (const std::string& line : host.lines)
      ASSERT_EQ(line.find("unfinished"), std::string::npos) << "seed " << seed << ": " << line;
  }
}

// Random bytes, weighted towards introducers and small parameters so that many commands begin
// and end in them, but holding no 04 and no ESC M anywhere: whatever the framing makes of
// them, the card reader must hear nothing.
TEST(CommandTable, RandomBytesWithoutCardReaderBytesNeverReachTheCardReader) {
  const uint8_t common[] = {0x1B, 0x1D, 0x1C, 0x10, 0x08, 0x1F, 0x00, 0x0A, 0x14, 0x28,
                            0x6B, 0x4C, 0x76, 0x30, 0x01, 0x02, 0x05, 0x07, 0x48, 0x63};
  for (unsigned seed = 1; seed <= 300; ++seed) {
    Rng rng(seed);
    Bytes stream;
    for (int i = 0; i < 2000; ++i) {
      uint8_t b = rng() % 3 == 0 ? static_cast<uint8_t>(rng()) : common[rng() % sizeof common];
      if (b == 0x04) b = 0x05;
      if (b == 'M' && !stream.empty() && stream.back() == 0x1B) b = 'N';
      stream.push_back(b);
    }
    Host host;
    Paper paper;
    Interpreter interpreter(host, &paper);
    for (size_t at = 0; at < stream.size();) {
      const size_t piece = std::uniform_int_distribution<size_t>(1, 64)(rng);
      interpreter.feed(stream.data() + at, std::min(piece, stream.size() - at));
      at += piece;
    }
    interpreter.finish();
    for (const auto& r : host.requests) ASSERT_FALSE(is_reader_request(r.first)) << "seed " << seed;
  }
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// sim/README.md holds the command list as command_list_markdown() makes it from the table.
// With ZEV_UPDATE_COMMAND_LIST=1 in the environment the test writes it there instead.
TEST(CommandTable, TheReadmeListsTheTable) {
  const std::filesystem::path readme = kSource / "README.md";
  std::string text = read_text(readme);
  const std::string begin = "<!-- command list: made from sim/escpos_commands.cpp -->\n";
  const std::string end = "<!-- end of the command list -->";
  const size_t from = text.find(begin);
  const size_t to = text.find(end);
  ASSERT_NE(from, std::string::npos) << readme;
  ASSERT_NE(to, std::string::npos) << readme;
  ASSERT_LT(from, to);
  const std::string listed = text.substr(from + begin.size(), to - from - begin.size());
  const std::string made = command_list_markdown() + "\n";
  const char* update = std::getenv("ZEV_UPDATE_COMMAND_LIST");
  if (update != nullptr && std::string(update) == "1" && listed != made) {
    text.replace(from + begin.size(), listed.size(), made);
    std::ofstream(readme, std::ios::binary) << text;
    GTEST_SKIP() << "wrote the command list into " << readme;
  }
  EXPECT_EQ(listed, made) << "run sim_tests with ZEV_UPDATE_COMMAND_LIST=1 to bring " << readme
                          << " up to date";
}

// The fuzz dictionary's entries, their escapes undone.
std::vector<std::string> dictionary_entries(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t open = line.find('"');
    if (line.empty() || line[0] == '#' || open == std::string::npos) continue;
    std::string entry;
    for (size_t i = open + 1; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 3 < line.size() && line[i + 1] == 'x') {
        entry += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
        i += 3;
      } else if (line[i] == '\\' && i + 1 < line.size()) {
        entry += line[++i];
      } else {
        entry += line[i];
      }
    }
    out.push_back(entry);
  }
  return out;
}

TEST(CommandTable, TheFuzzDictionaryHoldsEveryIntroducer) {
  const std::vector<std::string> entries =
      dictionary_entries(read_text(kSource.parent_path() / "fuzz" / "escpos_interpreter.dict"));
  ASSERT_FALSE(entries.empty());
  for (const CommandEntry& entry : Interpreter::commands()) {
    bool found = false;
    for (const std::string& e : entries)
      found = found || e.compare(0, entry.intro.size(), entry.intro) == 0;
    EXPECT_TRUE(found) << entry.name;
  }
}

}  // namespace
}  // namespace zev::sim
