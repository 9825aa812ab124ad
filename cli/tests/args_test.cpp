// SPDX-License-Identifier: MIT
// Option parsing and the value forms of the tool's subcommands.
#include "args.h"

#include <gtest/gtest.h>

#include "zev.h"

namespace zev::cli {
namespace {

const OptionSpec kOptions[] = {
    {"port", 'p', "PORT", ""},
    {"bold", 'e', nullptr, ""},
    {"size", 's', "WxH", ""},
};

TEST(ParseOptions, LongShortInlineAndPositionals) {
  const std::vector<std::string> args = {"-p",    "BTC1:", "--size=2x2", "-e",
                                         "hello", "-5",    "--",         "--bold"};
  std::string error;
  auto parsed = parse_options(args, kOptions, error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(parsed->value("port"), "BTC1:");
  EXPECT_EQ(parsed->value("size"), "2x2");
  EXPECT_TRUE(parsed->has("bold"));
  // A negative number is a positional; after "--" everything is.
  EXPECT_EQ(parsed->positionals, (std::vector<std::string>{"hello", "-5", "--bold"}));
}

TEST(ParseOptions, Errors) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--colour"}, "unknown option --colour"},
      {{"-x"}, "unknown option -x"},
      {{"--port"}, "option --port needs a value (PORT)"},
      {{"--bold=yes"}, "option --bold takes no value"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_options(c.args, kOptions, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(ParseOptions, StopsAtTheFirstPositional) {
  const std::vector<std::string> args = {"--port", "COM2:", "text", "--bold", "hi"};
  std::string error;
  std::vector<std::string> rest;
  auto parsed = parse_options(args, kOptions, error, true, &rest);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->value("port"), "COM2:");
  EXPECT_FALSE(parsed->has("bold"));
  EXPECT_EQ(rest, (std::vector<std::string>{"text", "--bold", "hi"}));
}

TEST(ParseValues, Integers) {
  EXPECT_EQ(parse_int("42", 0, 100), 42);
  EXPECT_EQ(parse_int("+7", 0, 100), 7);
  EXPECT_EQ(parse_int("-3", -5, 5), -3);
  for (const char* bad : {"", "101", "-1", "4x", " 4", "0x10", "99999999999999999999"}) {
    EXPECT_FALSE(parse_int(bad, 0, 100)) << bad;
  }
}

TEST(ParseValues, TextSizeIsWidthHighHeightLow) {
  EXPECT_EQ(parse_text_size("1x1"), 0x00);
  EXPECT_EQ(parse_text_size("2x2"), 0x11);
  EXPECT_EQ(parse_text_size("2x1"), 0x10);  // double width only
  EXPECT_EQ(parse_text_size("1X3"), 0x02);
  EXPECT_EQ(parse_text_size("8x8"), 0x77);
  EXPECT_EQ(parse_text_size("3"), 0x22);
  for (const char* bad : {"0x1", "9x1", "2x", "x2", "2x2x2", "big"}) {
    EXPECT_FALSE(parse_text_size(bad)) << bad;
  }
}

TEST(ParseValues, HexBytes) {
  using Bytes = std::vector<uint8_t>;
  EXPECT_EQ(parse_hex("10 04 01"), (Bytes{0x10, 0x04, 0x01}));
  EXPECT_EQ(parse_hex("1b40"), (Bytes{0x1B, 0x40}));
  EXPECT_EQ(parse_hex("0x1B,0x4d:0A"), (Bytes{0x1B, 0x4D, 0x0A}));
  for (const char* bad : {"", "   ", "1", "1 2", "GG", "1B4", "0x"}) {
    EXPECT_FALSE(parse_hex(bad)) << bad;
  }
  EXPECT_EQ(to_hex(Bytes{0x00, 0xAB, 0x0A}), "00 AB 0A");
}

TEST(ParseValues, Names) {
  EXPECT_EQ(parse_alignment("left"), 0);
  EXPECT_EQ(parse_alignment("centre"), 1);
  EXPECT_EQ(parse_alignment("center"), 1);
  EXPECT_EQ(parse_alignment("right"), 2);
  EXPECT_FALSE(parse_alignment("middle"));
  EXPECT_EQ(parse_hri("none"), 0);
  EXPECT_EQ(parse_hri("above"), 1);
  EXPECT_EQ(parse_hri("below"), 2);
  EXPECT_FALSE(parse_hri("both"));
  EXPECT_EQ(parse_image_width("full"), -1);
  EXPECT_EQ(parse_image_width("native"), -2);
  EXPECT_EQ(parse_image_width("384"), 384);
  EXPECT_FALSE(parse_image_width("0"));
  EXPECT_FALSE(parse_image_width("385"));
  EXPECT_FALSE(parse_image_width("-1"));
  EXPECT_EQ(parse_dither("floyd-steinberg"), ZEV_DITHER_FLOYD_STEINBERG);
  EXPECT_EQ(parse_dither("fs"), ZEV_DITHER_FLOYD_STEINBERG);
  EXPECT_EQ(parse_dither("atkinson"), ZEV_DITHER_ATKINSON);
  EXPECT_EQ(parse_dither("threshold"), ZEV_DITHER_THRESHOLD);
  EXPECT_FALSE(parse_dither("ordered"));
}

TEST(ParseValues, CodeTablesByTheNamesOfTheirCodePages) {
  struct Case {
    const char* name;
    int32_t table;  // -1: unknown
  } cases[] = {
      {"cp852", ZEV_CODE_TABLE_PC852},
      {"CP852", ZEV_CODE_TABLE_PC852},
      {"pc852", ZEV_CODE_TABLE_PC852},
      {"852", ZEV_CODE_TABLE_PC852},
      {"cp437", ZEV_CODE_TABLE_PC437},
      {"wpc1252", ZEV_CODE_TABLE_WPC1252},
      {"windows-1252", ZEV_CODE_TABLE_WPC1252},
      {"CP1252", ZEV_CODE_TABLE_WPC1252},
      {"iso8859-7", ZEV_CODE_TABLE_ISO8859_7},
      {"ISO-8859-7", ZEV_CODE_TABLE_ISO8859_7},
      {"iso_8859_15", ZEV_CODE_TABLE_ISO8859_15},
      {"kz1048", ZEV_CODE_TABLE_KZ1048},
      {"RK1048", ZEV_CODE_TABLE_KZ1048},
      {"cp866", ZEV_CODE_TABLE_PC866},
      {"cp858", ZEV_CODE_TABLE_PC858},
      {"cp999", -1},
      {"utf-8", -1},
      {"", -1},
      {"cp864", -1},  // a table without a code page the library converts to
  };
  for (const Case& c : cases) {
    const CodeTable* t = find_code_table(c.name);
    EXPECT_EQ(t ? t->table : -1, c.table) << c.name;
  }
  // Each table once, in the order of its number, each name found as it is listed.
  int32_t before = -1;
  for (const CodeTable& t : code_tables()) {
    EXPECT_GT(t.table, before) << t.name;
    before = t.table;
    EXPECT_EQ(find_code_table(t.name), &t) << t.name;
  }
}

TEST(ParseValues, SymbologyNamesGiveTheLibraryCodes) {
  const std::pair<const char*, int32_t> expected[] = {
      {"upca", 101},    {"upce", 102},      {"ean8", 105},      {"ean13", 106},
      {"itf", 107},     {"codabar", 108},   {"code39", 109},    {"code93", 110},
      {"code128", 111}, {"pdf417", 200},    {"qr", 202},        {"qr1", 203},
      {"databar", 204}, {"maxicode2", 205}, {"maxicode3", 206}, {"maxicode4", 207},
  };
  EXPECT_EQ(symbologies().size(), std::size(expected));
  for (const auto& [name, code] : expected) {
    auto s = find_symbology(name);
    ASSERT_TRUE(s) << name;
    EXPECT_EQ(s->code, code) << name;
  }
  EXPECT_FALSE(find_symbology("UPCA"));
  EXPECT_FALSE(find_symbology("101"));
}

TEST(ParseValues, Utf8IsCheckedWhole) {
  for (const char* good : {"abc", "", "\xC3\xA9\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    EXPECT_TRUE(is_utf8(good)) << good;
  }
  // Cut short, overlong, a surrogate, no lead byte, past U+10FFFF, cut inside.
  for (const char* bad :
       {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xFF", "\xF4\x90\x80\x80", "a\xE2\x82"}) {
    EXPECT_FALSE(is_utf8(bad)) << bad;
  }
}

}  // namespace
}  // namespace zev::cli
