// SPDX-License-Identifier: MIT
// The tool's subcommands against a fake printer: the library calls each command line makes,
// usage errors, failures in words, exit statuses, pictures, jobs, standard input, the card
// wait and the demo receipt.
#include "tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "args.h"
#include "demo.h"
#include "fake_api.h"
#include "support/bmp_writer.h"

namespace zev::cli::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using Calls = std::vector<std::string>;

// Runs whole command lines through the tool and compares the calls the fake recorded. The numbers
// are packed by the tool: a text's last argument is its size, the width less one times 16 plus the
// height less one, so 2x3 gives 16 + 2 = 18 and 1x2 gives 1. The argument before it adds up
// attributes: bold is 2, underline is 4, and all four switches together make 15.
TEST(Tool, CommandLinesBecomeLibraryCalls) {
  // In the expected calls a barcode reads as data, symbology, height, module width, alignment and
  // text position, so 80, 3, 0 and 2 are what the tool fills in when no option is given. An image
  // reads as path, width, alignment and dithering: -1 stands for the full width, -2 for native,
  // and a level of 30 with threshold gives (30 + 1) * 256 + 2 = 7938.
  struct Case {
    std::vector<std::string> args;
    Calls calls;  // between zev_open and zev_close
  } cases[] = {
      {{"status"}, {"zev_status()"}},
      // The library chooses the tables of a text unless one is given.
      {{"text", "Hello"},
       {"zev_status()", "zev_set_code_table(-1)", "zev_set_international_set(0)",
        "zev_print_text(Hello\n,0,0,0)"}},
      {{"text", "-a", "center", "--font-b", "--bold", "--underline", "--reverse", "--size", "2x3",
        "--code-table", "16", "--intl", "3", "--no-newline", "A", "B"},
       {"zev_status()", "zev_set_code_table(16)", "zev_set_international_set(3)",
        "zev_print_text(A B,1,15,18)"}},
      {{"text", "-e", "--size=1x2", "Total"},
       {"zev_status()", "zev_set_code_table(-1)", "zev_set_international_set(0)",
        "zev_print_text(Total\n,0,2,1)"}},
      {{"feed", "3"}, {"zev_status()", "zev_line_feed(3)"}},
      {{"feed", "0"}, {"zev_status()", "zev_line_feed(0)"}},
      {{"next"}, {"zev_status()", "zev_next_position()"}},
      {{"barcode", "code128", "ABC", "--height", "60", "--module", "2", "--hri", "above", "--align",
        "center"},
       {"zev_status()", "zev_print_barcode(ABC,111,60,2,1,1)"}},
      {{"barcode", "ean13", "4006381333931"},
       {"zev_status()", "zev_print_barcode(4006381333931,106,80,3,0,2)"}},
      {{"barcode", "maxicode4", "hello", "--hri", "none"},
       {"zev_status()", "zev_print_barcode(hello,207,80,3,0,0)"}},
      // Text in any language is one call, in UTF-8: the library picks the tables.
      {{"text", "\u0391\u03B8\u03AE\u03BD\u03B1 \u041C\u043E\u0441\u043A\u0432\u0430"},
       {"zev_status()", "zev_set_code_table(-1)", "zev_set_international_set(0)",
        "zev_print_text(\u0391\u03B8\u03AE\u03BD\u03B1 \u041C\u043E\u0441\u043A\u0432\u0430\n,0,0,"
        "0)"}},
      {{"text", "--codepage", "CP866", "x"},
       {"zev_status()", "zev_set_code_table(17)", "zev_set_international_set(0)",
        "zev_print_text(x\n,0,0,0)"}},
      {{"text", "-C", "iso-8859-7", "x"},
       {"zev_status()", "zev_set_code_table(15)", "zev_set_international_set(0)",
        "zev_print_text(x\n,0,0,0)"}},
      {{"text", "--codepage", "windows-1250", "-i", "2", "\u0141\u00F3d\u017A"},
       {"zev_status()", "zev_set_code_table(45)", "zev_set_international_set(2)",
        "zev_print_text(\u0141\u00F3d\u017A\n,0,0,0)"}},
      {{"image", "logo.png"}, {"zev_status()", "zev_print_image(logo.png,-1,0,0)"}},
      {{"image", "-w", "native", "-a", "center", "-d", "atkinson", "photo.jpg"},
       {"zev_status()", "zev_print_image(photo.jpg,-2,1,1)"}},
      // A level goes with the method (ZEV_DITHER_LEVEL: the level and one, above the method).
      {{"image", "--width", "200", "--dither", "threshold", "--level", "30", "logo.gif"},
       {"zev_status()", "zev_print_image(logo.gif,200,0,7938)"}},
      {{"image", "--level", "0", "a.bmp"}, {"zev_status()", "zev_print_image(a.bmp,-1,0,256)"}},
      // Raw bytes pass in any state: no status check first.
      {{"raw", "10 04 01"}, {"zev_raw(10 4 1,0)"}},
      {{"raw", "1d", "56", "00"}, {"zev_raw(1d 56 0,0)"}},
      {{"codepages"}, {}},
  };
  for (const Case& c : cases) {
    // A new run for each case, because the recorded calls and the captured output pile up in it
    // and would otherwise carry over into the next comparison.
    ToolRun t;
    EXPECT_EQ(t.run(c.args), kExitOk) << c.args[0] << ": " << t.err.str();
    Calls expected;
    // An empty list means that the command must not open the port at all, as with codepages;
    // wrapping it in an open and a close here would demand calls that the command has no use for.
    if (!c.calls.empty()) {
      expected = {"zev_open(COM1:,1000)"};
      expected.insert(expected.end(), c.calls.begin(), c.calls.end());
      expected.push_back("zev_close()");
    }
    // The comparison is exact and in order, so an additional library call, such as a second status
    // check, fails the case just as a missing one does.
    EXPECT_THAT(t.api.calls, ElementsAreArray(expected)) << c.args[0];
  }
}

// Both options are accepted on either side of the command, in long form, short form, with an
// equals sign and with the value attached as in -t3000. The third command line gives the port
// twice, before and after the command, and the later one, BTC2:, wins over COM9:.
TEST(Tool, PortAndTimeoutBeforeOrAfterTheCommand) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--port", "BTC2:", "-t", "3000", "next"},
        std::vector<std::string>{"next", "--port=BTC2:", "--timeout", "3000"},
        std::vector<std::string>{"-p", "COM9:", "next", "-p", "BTC2:", "-t3000"}}) {
    ToolRun t;
    EXPECT_EQ(t.run(args), kExitOk);
    // Looking at the first call is enough: the port and the timeout reach the library through the
    // open and through no argument of the calls that follow.
    EXPECT_EQ(t.api.calls.front(), "zev_open(BTC2:,3000)");
  }
}

// Mistakes that can be seen in the command line itself are found before the open. The ranges are
// tried at their edges: a code table of 256, a height of 0, a level of 101, a width of 0. Two ways
// of saying the same thing, such as --codepage with --code-table, are refused rather than ranked.
TEST(Tool, UsageErrorsExitTwoAndTouchNoPrinter) {
  struct Case {
    std::vector<std::string> args;
    // A part of the expected text, not the whole of it: the test searches for it inside the error
    // output, so a case can leave out the command prefix or the tail of a long list.
    const char* message;
  } cases[] = {
      {{}, "zev: no command given"},
      {{"frobnicate"}, "zev: unknown command frobnicate"},
      {{"--port"}, "zev: option --port needs a value (PORT)"},
      {{"feed"}, "zev: feed: missing arguments"},
      {{"next", "now"}, "zev: next: too many arguments"},
      {{"feed", "-1"}, "N must be a number of lines from 0 to 1000: -1"},
      {{"feed", "ten"}, "N must be a number of lines from 0 to 1000: ten"},
      {{"text", "--colour", "red", "x"}, "zev: text: unknown option --colour"},
      {{"text", "--size", "9x9", "hi"}, "size must be WxH with W and H from 1 to 8: 9x9"},
      {{"text", "--align", "middle", "hi"}, "alignment must be left, center or right: middle"},
      {{"text", "\xC3("}, "the text is not valid UTF-8"},
      {{"text", "--code-table", "256", "hi"}, "code table must be a number from 0 to 255"},
      {{"barcode", "ean14", "123"}, "unknown symbology ean14 (one of upca, upce,"},
      {{"barcode", "code39", "A", "--hri", "both"}, "text position must be none, above or below"},
      {{"barcode", "code39", "A", "--height", "0"}, "height must be dots from 1 to 255: 0"},
      {{"image", "a.bmp", "--width", "0"}, "width must be full, native or dots from 1 to 384: 0"},
      {{"image", "a.bmp", "--level", "101"}, "level must be a percentage from 0 to 100: 101"},
      {{"image", "a.bmp", "--dither", "ordered"},
       "dither must be floyd-steinberg, atkinson or threshold: ordered"},
      {{"text", "--codepage", "cp999", "x"}, "unknown code page cp999 ('zev codepages' lists"},
      {{"text", "--codepage", "cp852", "-c", "18", "x"},
       "give --codepage or --code-table, not both"},
      {{"raw", "1G"}, "HEX must be pairs of hex digits"},
      {{"raw", "1b", "4"}, "HEX must be pairs of hex digits"},
      {{"raw"}, "missing arguments: HEX or --file FILE"},
      {{"raw", "00", "--file", "x"}, "give HEX or --file, not both"},
      {{"raw", "00 01", "2000"}, "the reply count must be from 0 to 1024: 2000"},
      {{"raw", "00", "--reply", "2000"}, "the reply count must be from 0 to 1024: 2000"},
      {{"status", "--timeout", "-5"}, "timeout must be milliseconds from 0 to 60000: -5"},
      {{"status", "--port", ""}, "the port name is empty or not UTF-8"},
      {{"card", "--wait", "0"}, "wait must be seconds from 1 to 600: 0"},
      {{"help", "nothing"}, "zev: unknown command nothing"},
  };
  for (const Case& c : cases) {
    ToolRun t;
    EXPECT_EQ(t.run(c.args), kExitUsage) << c.message;
    EXPECT_THAT(t.err.str(), HasSubstr(c.message));
    // Besides the reason, the error output has to point to the help, whichever command the mistake
    // was in and even when no command was given.
    EXPECT_THAT(t.err.str(), HasSubstr("--help"));
    EXPECT_TRUE(t.api.calls.empty()) << c.message;
  }
}

// The library judges the data through zev_barcode_check, but the tool words the refusal itself,
// with the symbology's name, and treats it as a usage error. The answer is set by the case, so the
// data need not really be wrong: what counts is that the tool asks, and that it obeys the answer
// before opening the port.
TEST(Tool, BarcodeDataIsCheckedByTheLibraryBeforeTheOpen) {
  // 992 characters of data, long enough to show that the whole string reaches the check
  // unshortened: the expected check below holds all of it, followed by ,202 for qr.
  const std::string long_qr(992, 'x');
  struct Case {
    std::vector<std::string> args;
    std::string job;  // standard input
    int32_t check;    // what the library's check answers
    int status;
    // The beginning of the error output. The first case spells out both lines to the end, the
    // others stop earlier; for the successful case it is empty, which matches anything.
    std::string message;
    // The checks asked for, each written as the data, a comma and the symbology's number. They are
    // recorded apart from the printer calls, which is why a refused case can show a check and
    // still have no calls.
    std::vector<std::string> checks;
  } cases[] = {
      {{"barcode", "ean13", "12ab"},
       "",
       500,
       kExitUsage,
       "zev: barcode: the data does not fit the rules of ean13 (its length or its characters)\n"
       "Try 'zev barcode --help'.\n",
       {"12ab,106"}},
      {{"barcode", "qr", long_qr},
       "",
       500,
       kExitUsage,
       "zev: barcode: the data does not fit the rules of qr",
       {long_qr + ",202"}},
      // A job that fails its check prints nothing, not even the lines before.
      {{"print"},
       "text first\nbarcode ean13 12ab\nfeed 1\n",
       500,
       kExitUsage,
       "zev: print: line 2: barcode: the data does not fit the rules of ean13",
       {"12ab,106"}},
      {{"barcode", "code128", "ABC"}, "", 0, kExitOk, "", {"ABC,111"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.job);
    ToolRun t;
    t.api.results["zev_barcode_check"] = c.check;
    t.in.str(c.job);
    EXPECT_EQ(t.run(c.args), c.status) << t.err.str();
    EXPECT_THAT(t.err.str(), ::testing::StartsWith(c.message));
    EXPECT_EQ(t.api.barcode_checks, c.checks);
    if (c.status != kExitOk) {
      // A refusal must leave no trace on the port: not even an open followed by a close is
      // accepted here.
      EXPECT_TRUE(t.api.calls.empty()) << "the printer was opened";
    } else {
      EXPECT_THAT(t.api.calls, ::testing::Contains("zev_print_barcode(ABC,111,80,3,0,2)"));
    }
  }
}

TEST(Tool, FailuresShowTheLibrarysMessage) {
  // The library's message is the whole story (what failed, where, what to try): the tool puts
  // where in the tool it came from before it and adds nothing of its own.
  struct Case {
    std::vector<std::string> args;
    std::string job;  // standard input
    // Answers by the name of the library function; a function that is not named here succeeds
    // unless the printer state below makes it fail. An empty map with an open cover therefore
    // tests a failure that comes from the state alone.
    std::map<std::string, int32_t> results;
    // The state of the fake printer. With the cover open or the paper out, the message expected is
    // that of the print or feed call, not one from the status check before it.
    int32_t state;
    const char* message;
  } cases[] = {
      {{"text", "hi"}, "", {}, ZEV_STATE_COVER_OPEN, "zev: text: zev_print_text answered 32\n"},
      {{"feed", "2"}, "", {}, ZEV_STATE_PAPER_END, "zev: feed: zev_line_feed answered 32\n"},
      {{"feed", "2"},
       "",
       {{"zev_status", 301}},
       ZEV_STATE_READY,
       "zev: feed: zev_status answered 301\n"},
      {{"barcode", "upca", "12"},
       "",
       {{"zev_print_barcode", 500}},
       ZEV_STATE_READY,
       "zev: barcode: zev_print_barcode answered 500\n"},
      {{"next"},
       "",
       {{"zev_next_position", 300}},
       ZEV_STATE_READY,
       "zev: next: zev_next_position answered 300\n"},
      {{"raw", "1B 40"},
       "",
       {{"zev_raw", 300}},
       ZEV_STATE_READY,
       "zev: raw: zev_raw answered 300\n"},
      {{"status"},
       "",
       {{"zev_status", 301}},
       ZEV_STATE_READY,
       "zev: status: zev_status answered 301\n"},
      {{"text", "-"},
       "one\ntwo\n",
       {{"zev_print_text", 300}},
       ZEV_STATE_READY,
       "zev: text: line 1 of standard input: zev_print_text answered 300\n"},
      {{"print"},
       "feed 1\nnext\n",
       {{"zev_next_position", 300}},
       ZEV_STATE_READY,
       "zev: print: line 2: next: zev_next_position answered 300\nzev: print: stopped at line 2\n"},
  };
  // Compares the complete error output, so a second message or an added hint fails the case.
  // Failing lines of standard input and of a job carry their line number, and a stopped job adds a
  // closing line that says where it stopped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ToolRun t;
    t.in.str(c.job);
    t.api.results = c.results;
    t.api.state = c.state;
    EXPECT_EQ(t.run(c.args), kExitFailed);
    EXPECT_EQ(t.err.str(), c.message);
    // A failure after the open must still release the port; since the close has to be the last
    // call, nothing may be sent to the printer after it either.
    EXPECT_EQ(t.api.calls.back(), "zev_close()") << "the printer is always closed";
  }
  // A library that gave no words still gives the code.
  ToolRun silent;
  silent.api.results["zev_line_feed"] = 300;
  // An empty message is different from one that was not set: the tool would end its line after the
  // colon with nothing to say, so it falls back on its own words with the number, 300 here.
  silent.api.messages["zev_line_feed"] = "";
  EXPECT_EQ(silent.run({"feed", "1"}), kExitFailed);
  EXPECT_EQ(silent.err.str(), "zev: feed: the library answered 300\n");
}

// When the open fails there is no open printer to close, so the open must be the only call. The
// message is prefixed with the command and not with the port, and COM1 without its colon goes
// through unchanged.
TEST(Tool, AFailedOpenShowsTheLibrarysMessageAndClosesNothing) {
  // The port goes to the library as it was written: the library resolves it and explains.
  struct Case {
    std::vector<std::string> args;
    // What the open answers. Three different errors lead to the same exit status and the same form
    // of message, so scripts cannot tell them apart by the status alone.
    int32_t result;
    const char* opened;
    const char* command;
  } cases[] = {
      {{"status"}, ZEV_ERR_NO_PRINTER, "zev_open(COM1:,1000)", "status"},
      {{"--port", "BTC7:", "status"}, ZEV_ERR_NO_PRINTER, "zev_open(BTC7:,1000)", "status"},
      {{"--port", "COM3:", "-t", "3000", "text", "x"},
       ZEV_ERR_REPLY,
       "zev_open(COM3:,3000)",
       "text"},
      {{"--port", "COM1", "next"}, ZEV_ERR_NO_PRINTER, "zev_open(COM1,1000)", "next"},
      {{"--port", "/dev/ttyUSB0:", "print"},
       ZEV_ERR_ALREADY_OPEN,
       "zev_open(/dev/ttyUSB0:,1000)",
       "print"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opened);
    ToolRun t;
    // Needed by the print case, which reads its job from standard input and checks it before
    // opening; the other commands here take what they need from their arguments.
    t.in.str("text x\n");
    t.api.results["zev_open"] = c.result;
    t.api.messages["zev_open"] = "cannot open the printer on the port; try: another";
    EXPECT_EQ(t.run(c.args), kExitFailed);
    EXPECT_EQ(t.err.str(), std::string("zev: ") + c.command +
                               ": cannot open the printer on the port; try: another\n");
    EXPECT_THAT(t.api.calls, ElementsAre(c.opened)) << "nothing but the open, and no close";
  }
}

// The report goes to standard output in both cases, also when the printer is not ready. The exit
// status and the line on standard error are what change, so a script can test for readiness
// without reading the words.
TEST(Tool, StatusInWords) {
  ToolRun ready;
  EXPECT_EQ(ready.run({"status"}), kExitOk);
  EXPECT_EQ(ready.out.str(), "state: ready\nbattery: 5\n");
  EXPECT_EQ(ready.err.str(), "");

  ToolRun open_cover;
  // State 2 reads as cover open. The command still prints the state and the battery level before
  // it fails, as the output expected below shows.
  open_cover.api.state = 2;
  open_cover.api.power = 3;
  EXPECT_EQ(open_cover.run({"status"}), kExitFailed);
  EXPECT_EQ(open_cover.out.str(), "state: cover open\nbattery: 3\n");
  EXPECT_EQ(open_cover.err.str(), "zev: status: printer not ready (cover open)\n");
}

TEST(Tool, RawPrintsTheReplyInHex) {
  // Three ways to send the same three bytes and ask for two back. When the first argument holds
  // the whole sequence, spaced or not, the second is taken as the reply count; with the bytes
  // spread over several arguments the count needs -R. That keeps raw 1d 56 00 above a command of
  // three bytes and not one with a count.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"raw", "10 04 01", "2"},
                                               {"raw", "100401", "2"},
                                               {"raw", "10", "04", "01", "-R", "2"}}) {
    ToolRun whole;
    whole.api.reply = {0x12, 0x0A};
    EXPECT_EQ(whole.run(args), kExitOk);
    EXPECT_EQ(whole.out.str(), "12 0A\n");
    // Index 1 is the call right after the open, which also shows that no status check came between
    // them.
    EXPECT_EQ(whole.api.calls[1], "zev_raw(10 4 1,2)");
  }

  // Two bytes fewer than asked for would be easy to overlook in a script, so a short reply fails;
  // what did arrive is still printed, here one byte of four.
  ToolRun short_reply;
  short_reply.api.reply = {0x12};
  EXPECT_EQ(short_reply.run({"raw", "10 04 01", "4"}), kExitFailed);
  EXPECT_EQ(short_reply.out.str(), "12\n");
  EXPECT_EQ(short_reply.err.str(), "zev: raw: the reply was short: 1 of 4 bytes came\n");
}

TEST(Tool, HelpForEveryCommand) {
  ToolRun overview;
  EXPECT_EQ(overview.run({"--help"}), kExitOk);
  // Adding a command means adding it here as well. The pattern searched for in the general help is
  // a line that starts with two spaces, the name and a space, so a name that merely occurs in some
  // sentence does not count.
  for (const char* name : {"status", "text", "feed", "next", "image", "barcode", "raw", "card",
                           "print", "codepages", "demo"}) {
    EXPECT_THAT(overview.out.str(), HasSubstr(std::string("\n  ") + name + " ")) << name;
    ToolRun own;
    EXPECT_EQ(own.run({name, "--help"}), kExitOk);
    EXPECT_THAT(own.out.str(), HasSubstr(std::string("Usage: zev ") + name));
    EXPECT_THAT(own.out.str(), HasSubstr("--port PORT"));
    EXPECT_THAT(own.out.str(), HasSubstr("--timeout MS"));
    ToolRun via_help;
    EXPECT_EQ(via_help.run({"help", name}), kExitOk);
    // The two ways of asking for help must give identical text, and showing it needs no printer,
    // as the empty list of calls confirms.
    EXPECT_EQ(via_help.out.str(), own.out.str());
    EXPECT_TRUE(own.api.calls.empty());
  }
}

// The version of the tool comes from the build through ZEV_TEST_VERSION, while 9.8.7 is what the
// fake library reports; two sources in one output, read without opening the port.
TEST(Tool, VersionNamesTheToolAndTheLibrary) {
  ToolRun t;
  EXPECT_EQ(t.run({"--version"}), kExitOk);
  EXPECT_EQ(t.out.str(), std::string("zev ") + ZEV_TEST_VERSION + "\nlibzev 9.8.7\n");
  EXPECT_TRUE(t.api.calls.empty());
}

// One open and one status check serve the whole input, but both tables are set again before each
// line. An empty line is printed as a bare line feed, and the last line gets a line feed although
// the input ends without one.
TEST(Tool, TextFromStandardInputOnePrintPerLine) {
  ToolRun t;
  t.in.str("first\n\nZa\u017C\u00F3\u0142\u0107\nno newline");
  EXPECT_EQ(t.run({"text", "-", "--bold", "-c", "18"}), kExitOk) << t.err.str();
  EXPECT_THAT(t.api.calls, ElementsAre("zev_open(COM1:,1000)", "zev_status()",
                                       "zev_set_code_table(18)", "zev_set_international_set(0)",
                                       "zev_print_text(first\n,0,2,0)", "zev_set_code_table(18)",
                                       "zev_set_international_set(0)", "zev_print_text(\n,0,2,0)",
                                       "zev_set_code_table(18)", "zev_set_international_set(0)",
                                       "zev_print_text(Za\u017C\u00F3\u0142\u0107\n,0,2,0)",
                                       "zev_set_code_table(18)", "zev_set_international_set(0)",
                                       "zev_print_text(no newline\n,0,2,0)", "zev_close()"));

  // Input is printed as it is read, not checked as a whole first, so the line before the damaged
  // one is already on paper when the tool stops. The byte C3 announces a second byte that 28
  // cannot be. The same damage in a command-line argument is a usage error found before the open.
  ToolRun bad;
  bad.in.str("fine\n\xC3\x28\nnever\n");
  EXPECT_EQ(bad.run({"text", "-"}), kExitBadInput);
  EXPECT_EQ(bad.err.str(), "zev: text: line 2 of standard input is not valid UTF-8\n");
  EXPECT_THAT(bad.api.calls, ::testing::Contains("zev_print_text(fine\n,0,0,0)"));
  EXPECT_THAT(bad.api.calls, Not(::testing::Contains(HasSubstr("never"))));
}

TEST(Tool, ALongLineGoesOutInPiecesThatTheLibraryJoins) {
  // A line three and a half pieces long, with letters of two and three bytes where the first
  // piece ends: every piece but the line's last says that the text goes on, so that the
  // library chooses its tables as for the whole line; no piece ends inside a letter.
  constexpr size_t kPiece = 64 * 1024;
  // Ten letters of two bytes, 20 bytes in all, followed in the line by a euro sign of three.
  // Together with the number of ASCII bytes before them this decides where byte 65536 falls.
  const std::string cyrillic = "\u0416\u0416\u0416\u0416\u0416\u0416\u0416\u0416\u0416\u0416";
  struct Case {
    size_t before;  // ASCII bytes before the Cyrillic
    int32_t table;  // --code-table, or -1
    bool newline;   // the input ends with a line feed; without one, --no-newline
    const char* why;
  } cases[] = {
      {kPiece - 1, -1, true, "the piece ends inside the first letter"},
      {kPiece - 8, -1, true, "the piece ends among the letters"},
      {kPiece - 21, -1, true, "the piece ends inside the euro"},
      {kPiece - 1, ZEV_CODE_TABLE_WPC1251, true, "one table given"},
      {kPiece - 21, -1, false, "the line ends without a line feed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string line =
        std::string(c.before, 'a') + cyrillic + "\u20AC" + std::string(3 * kPiece, 'b');
    ToolRun t;
    // The second line, next, shows that the pieces of one line do not swallow the line after it.
    // It is left out when the input is to end without a line feed.
    t.in.str(c.newline ? line + "\nnext\n" : line);
    std::vector<std::string> args = {"text", "-", "--underline"};
    if (c.table >= 0) args.insert(args.end(), {"--code-table", std::to_string(c.table)});
    if (!c.newline) args.push_back("--no-newline");
    ASSERT_EQ(t.run(args), kExitOk) << t.err.str();
    // The fake keeps one entry per text printed, with the table in force at that moment. The last
    // entry belongs to the line next when there is one, so it is not counted among the pieces.
    const size_t pieces = c.newline ? t.api.texts.size() - 1 : t.api.texts.size();
    // Stops the case here if the line was not divided, because the loops below index the texts and
    // the print calls up to this count.
    ASSERT_GE(pieces, 4u) << "in pieces";
    std::string joined;
    for (size_t i = 0; i < pieces; ++i) {
      const std::string& piece = t.api.texts[i].second;
      EXPECT_LE(piece.size(), kPiece);
      // Checking each piece by itself catches a letter that was cut in two; the joined text
      // further down would still look whole, since the two halves meet again there.
      EXPECT_TRUE(is_utf8(piece)) << "piece " << i;
      // The chosen table, or the automatic choice, has to be in force for all pieces, not just the
      // first: otherwise the rest of a long line could come out in other characters.
      EXPECT_EQ(t.api.texts[i].first, c.table >= 0 ? c.table : ZEV_CODE_TABLE_AUTO);
      joined += piece;
    }
    // Compared inside EXPECT_TRUE, so that a failure prints the short note and not two strings of
    // a quarter of a million bytes.
    EXPECT_TRUE(joined == (c.newline ? line + "\n" : line)) << "the line whole, in order";
    // The attributes of each piece: underline, and that the text goes on but for the last.
    std::vector<std::string> prints;
    for (const std::string& call : t.api.calls) {
      // Picks out the calls that begin with this name, leaving aside the open, the status check
      // and the table calls, so that prints[i] belongs to piece i.
      if (call.rfind("zev_print_text(", 0) == 0) prints.push_back(call);
    }
    for (size_t i = 0; i < pieces; ++i) {
      // Underline alone is 4; a piece with more to come has 256 added, giving 260. If the last
      // piece kept that mark, the library would be told to expect text that does not follow.
      EXPECT_THAT(prints[i], ::testing::EndsWith(i + 1 < pieces ? ",0,260,0)" : ",0,4,0)"))
          << "piece " << i;
    }
    if (c.newline) {
      EXPECT_EQ(t.api.texts.back().second, "next\n") << "a text of its own";
    }
  }
}

TEST(Tool, ANulByteInALineIsRefusedWithItsNumber) {
  // The library would end the text at the NUL: "ab" printed, the rest and the line feed lost.
  ToolRun text;
  // The length is given because a string built from the literal alone would end at the NUL: 5
  // bytes for fine, 6 for the line with the NUL in it and 6 for never make 17.
  text.in.str(std::string("fine\nab\0cd\nnever\n", 17));
  EXPECT_EQ(text.run({"text", "-"}), kExitUsage);
  EXPECT_EQ(text.err.str(), "zev: text: line 2 of standard input holds a NUL byte\n");
  // Lines from standard input are printed one by one, so the good line before the refused one has
  // gone out, whereas the job below is read to its end before the port is opened and prints
  // nothing.
  EXPECT_THAT(text.api.calls, ::testing::Contains("zev_print_text(fine\n,0,0,0)"));
  EXPECT_THAT(text.api.calls, Not(::testing::Contains(HasSubstr("zev_print_text(ab"))));
  EXPECT_THAT(text.api.calls, Not(::testing::Contains(HasSubstr("never"))));
  EXPECT_EQ(text.api.calls.back(), "zev_close()");

  ToolRun job;
  // 10 bytes for the first line and 6 for the second make 16; the job's first line is valid, which
  // is what makes the empty list of calls below meaningful.
  job.in.str(std::string("text fine\nab\0cd\n", 16));
  EXPECT_EQ(job.run({"print"}), kExitUsage);
  EXPECT_EQ(job.err.str(), "zev: print: line 2: the line holds a NUL byte\n");
  EXPECT_TRUE(job.api.calls.empty()) << "nothing of the job printed";
}

TEST(Tool, RawFilesGoOutInPiecesInOneOpen) {
  zev::test::TempDir dir;
  // 10000 bytes make two full pieces of 4096 and a rest of 1808, which gives three raw calls.
  const std::vector<uint8_t> bytes(10000, 0x41);
  const std::string path = dir.write("job.bin", bytes);
  ToolRun t;
  t.api.reply = {0x12};
  EXPECT_EQ(t.run({"raw", "--file", path, "--reply", "1"}), kExitOk) << t.err.str();
  // Open, three pieces and close. An assertion and not an expectation, because the checks below
  // index the calls directly.
  ASSERT_EQ(t.api.calls.size(), 5u);
  EXPECT_EQ(t.api.calls[0], "zev_open(COM1:,1000)");
  // Pieces of 4096 bytes; the reply is read after the last.
  for (size_t i = 1; i <= 3; ++i) {
    EXPECT_THAT(t.api.calls[i], ::testing::EndsWith(i < 3 ? ",0)" : ",1)")) << i;
  }
  // The fake writes the bytes with a space between them, so a piece of n bytes shows n - 1 spaces:
  // 4095 for a full piece and 1807 for the rest.
  EXPECT_EQ(std::count(t.api.calls[1].begin(), t.api.calls[1].end(), ' '), 4095);
  EXPECT_EQ(std::count(t.api.calls[3].begin(), t.api.calls[3].end(), ' '), 10000 - 8192 - 1);
  EXPECT_EQ(t.out.str(), "12\n");

  // A dash as the file name takes the bytes from standard input. They go out as they are, an
  // escape byte included, and not as hex text to be decoded.
  ToolRun piped;
  piped.in.str(std::string("\x1b\x40", 2));
  EXPECT_EQ(piped.run({"raw", "-f", "-"}), kExitOk);
  EXPECT_EQ(piped.api.calls[1], "zev_raw(1b 40,0)");

  // A file that cannot be sent says so before the printer is opened.
  for (const auto& [file, why] : {std::pair{dir.path() + "/none", "no such file"},
                                  std::pair{dir.path(), "cannot be read: it is a directory"}}) {
    ToolRun unusable;
    EXPECT_EQ(unusable.run({"raw", "--file", file}), kExitNoInput);
    EXPECT_EQ(unusable.err.str(), "zev: raw: " + file + ": " + why + "\n");
    EXPECT_TRUE(unusable.api.calls.empty()) << why;
  }
}

TEST(Tool, APictureIsCheckedByTheLibraryBeforeTheOpen) {
  // The library's check of the file, its words and the exit status for each answer; nothing
  // is opened after a refusal.
  zev::test::TempDir dir;
  // Two bytes are enough, since the library's answer is set by each case. The file only has to
  // exist, because that is what tells the two cases with ZEV_ERR_BITMAP_LOAD apart: the same
  // answer means no input for a missing path and bad input for a file that is there.
  const std::string there = dir.write("there.bmp", std::vector<uint8_t>{'B', 'M'});
  const std::string missing = dir.path() + "/none.png";
  struct Case {
    std::string path;
    int32_t check;
    // The exit status separates a file that cannot be had from one that can be read but not used,
    // and both from trouble in the library itself, so that a script can react without parsing the
    // words.
    int status;
  } cases[] = {
      {there, ZEV_OK, kExitOk},
      {missing, ZEV_ERR_BITMAP_LOAD, kExitNoInput},     // no such file
      {there, ZEV_ERR_BITMAP_LOAD, kExitBadInput},      // a BMP whose headers are not taken
      {there, ZEV_ERR_IMAGE_UNREADABLE, kExitNoInput},  // permission, a directory
      {there, ZEV_ERR_IMAGE_FORMAT, kExitBadInput},     // no PNG, JPEG, GIF or BMP
      {there, ZEV_ERR_IMAGE_TRUNCATED, kExitBadInput},  // ends early
      {there, ZEV_ERR_IMAGE_TOO_LARGE, kExitBadInput},  // beyond a limit
      {there, ZEV_ERR_RASTER, kExitFailed},             // no memory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.check));
    ToolRun t;
    t.api.results["zev_image_check"] = c.check;
    // Made different for each path, so the test can see that the library's words are passed on as
    // they are and not replaced by the tool's.
    t.api.messages["zev_image_check"] = "the library's words on " + c.path;
    EXPECT_EQ(t.run({"image", c.path}), c.status);
    EXPECT_THAT(t.api.image_checks, ElementsAre(c.path));
    if (c.check == ZEV_OK) {
      EXPECT_EQ(t.err.str(), "");
      EXPECT_THAT(t.api.calls, ::testing::Contains("zev_print_image(" + c.path + ",-1,0,0)"));
    } else {
      EXPECT_EQ(t.err.str(), "zev: image: the library's words on " + c.path + "\n");
      EXPECT_TRUE(t.api.calls.empty()) << "the printer was opened";
    }
  }
  // A picture that fails on the printer is a failure of the library's.
  ToolRun failed;
  // The same error that gave the status for bad input in the check above gives the plain failure
  // here: once the port is open the status no longer depends on which picture error it was.
  failed.api.results["zev_print_image"] = ZEV_ERR_IMAGE_TRUNCATED;
  EXPECT_EQ(failed.run({"image", there}), kExitFailed);
  EXPECT_EQ(failed.err.str(), "zev: image: zev_print_image answered 403\n");
  EXPECT_EQ(failed.api.calls.back(), "zev_close()");
}

// ------------------------------------------------------------------------------------------
// Jobs

TEST(Job, EveryLineInOneOpen) {
  // A relative picture name in a job is looked up beside the job file, so the job has to lie in a
  // directory whose path the test knows; logo.png itself is not needed, as the fake does the
  // checking.
  zev::test::TempDir dir;
  // The lines cover the kinds a job can hold: a comment, which prints nothing, commands with
  // options and quotes, and a line that begins with no command. Espresso is printed as it stands
  // with its three spaces kept, and the empty line becomes a line feed.
  const std::string job =
      "# receipt\n"
      "text --align center --size 2x2 \"ZEV SHOP\"\n"
      "text --code-table 18 Za\u017C\u00F3\u0142\u0107\n"
      "Espresso   2.40\n"
      "\n"
      "image logo.png --width native\n"
      "barcode qr https://example.com/r/1 --module 5\n"
      "feed 3\n"
      "raw 1d 56 00\n"
      "next\n";
  ToolRun t;
  EXPECT_EQ(t.run({"print", dir.write("job.zev", std::vector<uint8_t>(job.begin(), job.end()))}),
            kExitOk)
      << t.err.str();
  // A line's table does not stay for the next: each text sets its own.
  EXPECT_THAT(
      t.api.calls,
      ElementsAre("zev_open(COM1:,1000)", "zev_status()", "zev_set_code_table(-1)",
                  "zev_set_international_set(0)", "zev_print_text(ZEV SHOP\n,1,0,17)",
                  "zev_set_code_table(18)", "zev_set_international_set(0)",
                  "zev_print_text(Za\u017C\u00F3\u0142\u0107\n,0,0,0)", "zev_set_code_table(-1)",
                  "zev_set_international_set(0)", "zev_print_text(Espresso   2.40\n,0,0,0)",
                  "zev_set_code_table(-1)", "zev_set_international_set(0)",
                  "zev_print_text(\n,0,0,0)", "zev_print_image(" + dir.path() + "/logo.png,-2,0,0)",
                  "zev_print_barcode(https://example.com/r/1,202,80,5,0,2)", "zev_line_feed(3)",
                  "zev_raw(1d 56 0,0)", "zev_next_position()", "zev_close()"));
  EXPECT_THAT(t.api.image_checks, ElementsAre(dir.path() + "/logo.png"));
}

TEST(Job, PicturesAreCheckedBeforeTheOpenAndPrintedWhenTheirLineRuns) {
  // Forty lines naming one picture: forty checks of its headers, then forty prints in one
  // open, each decoded by the library as its line runs; the tool holds no picture.
  std::string job;
  for (int i = 0; i < 40; ++i) job += "image /pictures/logo.png\n";
  ToolRun t;
  t.in.str(job);
  EXPECT_EQ(t.run({"print"}), kExitOk) << t.err.str();
  // The check is repeated for each line although the path is the same, so the number of checks
  // equals the number of picture lines. An absolute path is used because the job comes from
  // standard input.
  EXPECT_EQ(t.api.image_checks, std::vector<std::string>(40, "/pictures/logo.png"));
  EXPECT_EQ(std::count(t.api.calls.begin(), t.api.calls.end(),
                       "zev_print_image(/pictures/logo.png,-1,0,0)"),
            40);
  EXPECT_EQ(std::count(t.api.calls.begin(), t.api.calls.end(), "zev_open(COM1:,1000)"), 1);

  // One picture that will not print stops the job before the open, naming its line.
  for (const auto& [check, status] : {std::pair{ZEV_ERR_IMAGE_FORMAT, kExitBadInput},
                                      std::pair{ZEV_ERR_BITMAP_LOAD, kExitNoInput}}) {
    ToolRun refused;
    refused.in.str("text first\nimage /pictures/logo.png\nimage /pictures/notes.png\n");
    refused.api.image_check_results["/pictures/notes.png"] = check;
    EXPECT_EQ(refused.run({"print"}), status);
    EXPECT_EQ(refused.err.str(), "zev: print: line 3: image: zev_image_check answered " +
                                     std::to_string(check) + "\n");
    EXPECT_TRUE(refused.api.calls.empty()) << "the printer was opened";
  }
}

TEST(Job, StopsAtTheFirstFailureOrGoesOn) {
  const std::string job = "text one\nbarcode upca 12\nfeed 1\nbarcode upca 34\n";
  for (bool keep_going : {false, true}) {
    SCOPED_TRACE(keep_going ? "--keep-going" : "stops");
    ToolRun t;
    // Makes the printing of a barcode fail while the check of its data passes. The job thus gets
    // past the tests made before the open and fails where --keep-going has an effect.
    t.api.results["zev_print_barcode"] = 500;
    t.in.str(job);
    std::vector<std::string> args = {"print"};
    if (keep_going) args.push_back("--keep-going");
    // Going on does not turn failures into success: the exit status is the same in both modes, and
    // the count of failed lines replaces the note about where the job stopped.
    EXPECT_EQ(t.run(args), kExitFailed);
    EXPECT_THAT(t.err.str(),
                HasSubstr("zev: print: line 2: barcode: zev_print_barcode answered 500\n"));
    if (keep_going) {
      EXPECT_THAT(t.err.str(),
                  HasSubstr("zev: print: line 4: barcode: zev_print_barcode answered 500\n"));
      EXPECT_THAT(t.err.str(), HasSubstr("zev: print: 2 of 4 lines failed\n"));
      EXPECT_THAT(t.api.calls, ::testing::Contains("zev_line_feed(1)"));
    } else {
      EXPECT_THAT(t.err.str(), HasSubstr("zev: print: stopped at line 2\n"));
      EXPECT_THAT(t.api.calls, Not(::testing::Contains("zev_line_feed(1)")));
    }
    EXPECT_EQ(t.api.calls.back(), "zev_close()");
  }
}

TEST(Job, ABadLineStopsItBeforeThePrinterIsOpened) {
  zev::test::TempDir dir;
  struct Case {
    std::string job;
    // The status of the line that failed becomes that of the job: a file that cannot be read gives
    // the status for missing input, the mistakes in the commands give the one for usage.
    int status;
    std::string message;
  } cases[] = {
      {"text ok\nfeed ten\n", kExitUsage,
       "zev: print: line 2: feed: N must be a number of lines from 0 to 1000: ten\n"},
      {"text ok\n\ntext \"open\n", kExitUsage, "zev: print: line 3: a quote \" is not closed\n"},
      {"feed 1\ntext --port COM2: x\n", kExitUsage,
       "zev: print: line 2: text: --port belongs on the zev print command line, for the whole "
       "job\n"},
      {"demo\n", kExitUsage, "zev: print: line 1: demo: cannot be a line of a job\n"},
      {"print other.zev\n", kExitUsage, "zev: print: line 1: print: cannot be a line of a job\n"},
      {"text -\n", kExitUsage,
       "zev: print: line 1: text: standard input holds the job: text - cannot read it\n"},
      {"feed 1\nraw --file .\n", kExitNoInput,
       "zev: print: line 2: raw: .: cannot be read: it is a directory\n"},
      {"barcode ean14 1\n", kExitUsage, "zev: print: line 1: barcode: unknown symbology ean14"},
  };
  for (const Case& c : cases) {
    ToolRun t;
    t.in.str(c.job);
    EXPECT_EQ(t.run({"print", "-"}), c.status) << c.message;
    EXPECT_THAT(t.err.str(), ::testing::StartsWith(c.message));
    EXPECT_TRUE(t.api.calls.empty()) << c.message;
  }
  // A job file that cannot be read has no lines to name, so the message has the path in place of a
  // line number.
  ToolRun missing;
  EXPECT_EQ(missing.run({"print", dir.path() + "/none.zev"}), kExitNoInput);
  EXPECT_EQ(missing.err.str(), "zev: print: " + dir.path() + "/none.zev: no such file\n");
  ToolRun directory;
  EXPECT_EQ(directory.run({"print", dir.path()}), kExitNoInput);
  EXPECT_EQ(directory.err.str(),
            "zev: print: " + dir.path() + ": cannot be read: it is a directory\n");
}

TEST(Job, FileNamesAreTheJobsNeighboursAndTextLinesAreLiteral) {
  zev::test::TempDir dir;
  // A relative name, an absolute one and a lone dash. The first is joined to the job's directory
  // and the second is left alone.
  const std::string job = "image logo.png\nimage /elsewhere/logo.png\n-\n";
  const std::string path = dir.write("job.zev", std::vector<uint8_t>(job.begin(), job.end()));
  ToolRun t;
  // Standard input holds something here so that a dash taken as a request to read it would show;
  // the line has to print as a dash instead.
  t.in.str("never read");
  EXPECT_EQ(t.run({"print", path}), kExitOk) << t.err.str();
  EXPECT_THAT(t.api.image_checks, ElementsAre(dir.path() + "/logo.png", "/elsewhere/logo.png"));
  EXPECT_THAT(t.api.calls,
              ::testing::Contains("zev_print_image(" + dir.path() + "/logo.png,-1,0,0)"));
  EXPECT_THAT(t.api.calls, ::testing::Contains("zev_print_text(-\n,0,0,0)"));
}

TEST(Job, OnATerminalTheJobShowsItsProgressAndInAPipeNothing) {
  zev::test::TempDir dir;
  // 100000 bytes at 4096 a piece need 25 calls, which makes the last line of the job much slower
  // than the 39 feeds before it.
  const std::string bytes = dir.write("bytes.bin", std::vector<uint8_t>(100000, 0x41));
  std::string job;
  for (int i = 0; i < 39; ++i) job += "feed 1\n";
  job += "raw --file " + bytes + "\n";
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "a terminal" : "a pipe");
    ToolRun t;
    t.env.err_is_terminal = terminal;
    // Each library call moves the fake clock on by 20 ms, so the rates below come out the same on
    // any machine. 25 feeds take 500 ms, which is when the progress line first appears, at 25 /
    // 0.5 = 50 lines a second.
    t.api.call_ms = 20;
    // Making the feeds fail forces messages in between the drawings of the progress line, the
    // situation in which the two could overwrite each other.
    t.api.results["zev_line_feed"] = ZEV_ERR_WRITE;
    t.api.messages["zev_line_feed"] = "the line feed failed";
    t.in.str(job);
    EXPECT_EQ(t.run({"print", "--keep-going"}), kExitFailed);
    const std::string err = t.err.str();
    const std::string failed = "zev: print: line 39: feed: the line feed failed\n";
    if (!terminal) {
      EXPECT_THAT(err, Not(HasSubstr("\r")));
      EXPECT_THAT(err, Not(HasSubstr("lines/s")));
      // The message starts right after a line feed, with no leftovers of a progress line before
      // it.
      EXPECT_THAT(err, HasSubstr("\n" + failed));
      EXPECT_THAT(err, ::testing::EndsWith("zev: print: 39 of 40 lines failed\n"));
      continue;
    }
    // The line is drawn once the job has run a while, the failures' messages take it away
    // and start at the left, and it ends with the whole job's figures (at 20 ms a call).
    const std::string blank = "\r" + std::string(37, ' ') + "\r";  // as long as the line
    EXPECT_THAT(err, HasSubstr("line 25: feed: the line feed failed\n"
                               "\rzev: print: 25/40 lines, 50.0 lines/s" +
                               blank + "zev: print: line 26: feed:"));
    EXPECT_THAT(err, HasSubstr(blank + failed + "\rzev: print: 39/40 lines, 50.0 lines/s"));
    // The last line takes 25 pieces of 4096 bytes.
    EXPECT_THAT(err, ::testing::EndsWith("\rzev: print: 40/40 lines, 31.2 lines/s\n"
                                         "zev: print: 39 of 40 lines failed\n"));
    // A raw file sent by itself shows its own count of bytes; inside a job that must stay quiet,
    // or two progress lines would fight for the same place on the screen.
    EXPECT_THAT(err, Not(HasSubstr("zev: print: line 40: raw: "))) << "only the job's line";
  }
}

TEST(Tool, OnATerminalRawFilesShowTheBytesSent) {
  zev::test::TempDir dir;
  // 1 MiB is 256 pieces, 2.56 s on the fake clock at 10 ms a piece, so the transfer lasts well
  // past the moment when the line first appears.
  const std::string path = dir.write("bytes.bin", std::vector<uint8_t>(1 << 20, 0x41));
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "a terminal" : "a pipe");
    ToolRun t;
    t.env.err_is_terminal = terminal;
    t.api.call_ms = 10;
    EXPECT_EQ(t.run({"raw", "--file", path}), kExitOk);
    if (terminal) {
      // 256 pieces of 4 KiB at 10 ms each; the line appears after 500 ms.
      EXPECT_THAT(t.err.str(), ::testing::StartsWith("\rzev: raw: 200.0 KiB/1.0 MiB, 400.0 KiB/s"
                                                     "\rzev: raw: 280.0 KiB/1.0 MiB, "));
      // Spaces cover the end of the longer line before ("1000.0 KiB").
      EXPECT_THAT(t.err.str(),
                  ::testing::EndsWith("\rzev: raw: 1.0 MiB/1.0 MiB, 400.0 KiB/s   \n"));
    } else {
      // In a pipe the transfer leaves standard error empty, without so much as a closing line.
      EXPECT_EQ(t.err.str(), "");
    }
  }
}

// ------------------------------------------------------------------------------------------
// The card wait

class CardTest : public ::testing::Test {
 protected:
  ToolRun t;
  void SetUp() override {
    // Both tracks carry the number and the expiry 2812, year before month, which the tool shows as
    // 12/28. The name is on the first track alone.
    t.api.tracks[0] = "%B4111111111111111^TEST/CARD^2812101000000000000000000?";
    t.api.tracks[1] = ";4111111111111111=28121010000000000000?";
  }
};

TEST_F(CardTest, ShowsTheMaskedNumberNameAndExpiryOnly) {
  // Answers for the polls in order: 603 twice, on which the tool waits and asks again, then 0 for
  // a card that was read.
  t.api.track_results = {603, 603, 0};
  EXPECT_EQ(t.run({"card"}), kExitOk) << t.err.str();
  // The first six and the last four digits stay and the six between them become stars. The tracks
  // are mentioned by number but their contents are not shown.
  EXPECT_EQ(t.out.str(),
            "card number: 411111******1111\n"
            "name: TEST/CARD\n"
            "expiry: 12/28\n"
            "tracks read: 1, 2 (--show prints them)\n");
  EXPECT_THAT(t.err.str(), HasSubstr("waiting for a card: 30 s left (Ctrl-C to cancel)\n"));
  EXPECT_THAT(t.err.str(), HasSubstr("waiting for a card: 29 s left"));
  // Both streams are searched together, so the full number must not slip out through a progress or
  // error message either.
  EXPECT_THAT(t.out.str() + t.err.str(), ::testing::Not(HasSubstr("4111111111111111")));
  // zev_card_read_tracks ended the armed state in the library only: arming and disarming once more
  // tells the printer's reader to stop.
  EXPECT_THAT(t.api.calls,
              ElementsAre("zev_open(COM1:,1000)", "zev_card_arm()", "zev_card_read_tracks()",
                          "zev_card_read_tracks()", "zev_card_read_tracks()", "zev_card_arm()",
                          "zev_card_cancel()", "zev_close()"));
}

// --show replaces the masked summary: the tracks appear as read and the number in full, and the
// lines for the name and the expiry fall away.
TEST_F(CardTest, ShowPrintsTheTracksInFull) {
  t.api.track_results = {0};
  EXPECT_EQ(t.run({"card", "--show"}), kExitOk);
  EXPECT_EQ(t.out.str(),
            "track 1: %B4111111111111111^TEST/CARD^2812101000000000000000000?\n"
            "track 2: ;4111111111111111=28121010000000000000?\n"
            "card number: 4111111111111111\n");
}

// Four polls fill the two seconds. No card arrived, so the reader is still armed and a single
// cancel is enough, without the second arming that follows a successful read.
TEST_F(CardTest, NoCardInTimeDisarms) {
  EXPECT_EQ(t.run({"card", "--wait", "2"}), kExitFailed);
  EXPECT_THAT(t.err.str(), HasSubstr("zev: card: no card within 2 s; the card reader is disarmed"));
  EXPECT_THAT(t.api.calls,
              ElementsAre("zev_open(COM1:,1000)", "zev_card_arm()", "zev_card_read_tracks()",
                          "zev_card_read_tracks()", "zev_card_read_tracks()",
                          "zev_card_read_tracks()", "zev_card_cancel()", "zev_close()"));
  EXPECT_EQ(t.out.str(), "");
}

TEST_F(CardTest, CtrlCDisarmsAndExits130) {
  int waits = 0;
  // Runs during the pause after each poll; setting the flag in the second pause lets two polls
  // happen and shows that the tool notices the interruption before asking a third time.
  t.api.on_wait = [&] {
    if (++waits == 2) t.interrupted = true;
  };
  EXPECT_EQ(t.run({"card"}), kExitInterrupted);
  EXPECT_THAT(t.err.str(), HasSubstr("zev: card: interrupted; the card reader is disarmed\n"));
  EXPECT_THAT(t.api.calls,
              ElementsAre("zev_open(COM1:,1000)", "zev_card_arm()", "zev_card_read_tracks()",
                          "zev_card_read_tracks()", "zev_card_cancel()", "zev_close()"));
  // State 0 is the ready state: the reader must not be left armed when the program is stopped, or
  // the printer would go on waiting for a card.
  EXPECT_EQ(t.api.state, 0);
}

// If the cancel fails the tool must not claim that the reader is disarmed; the library's words on
// the cancel take the place of that part of the message.
TEST_F(CardTest, ADisarmingThatFailsIsSaid) {
  t.api.results["zev_card_cancel"] = 300;
  EXPECT_EQ(t.run({"card", "--wait", "1"}), kExitFailed);
  EXPECT_THAT(t.err.str(), HasSubstr("zev: card: no card within 1 s; zev_card_cancel answered "
                                     "300\n"));
}

TEST_F(CardTest, OnATerminalTheCountdownRewritesOneLine) {
  t.env.err_is_terminal = true;
  t.api.on_wait = [&] {
    // The interruption comes 1.5 s into the wait of 5 s, after the count has gone from 5 to 4 and
    // before it reaches 3.
    if (t.api.now == 1500) t.interrupted = true;
  };
  EXPECT_EQ(t.run({"card", "--wait", "5"}), kExitInterrupted);
  // The carriage return puts each count over the one before, and the two spaces at the end cover
  // what a shorter number leaves behind. The line feed after the last count keeps the message from
  // being written over it. An unchanged count is not drawn again.
  EXPECT_EQ(t.err.str(),
            "\rwaiting for a card: 5 s left (Ctrl-C to cancel)  "
            "\rwaiting for a card: 4 s left (Ctrl-C to cancel)  "
            "\n"
            "zev: card: interrupted; the card reader is disarmed\n");
}

TEST_F(CardTest, FullTrackModePollsAndDisarms) {
  // The answer 107 to the first read of the tracks makes the tool change to the full-track call
  // and stay with it: the tracks are not asked for a second time.
  t.api.track_results = {107};
  // The two tracks lie in one string, 34 and 23 characters long and closed by a line feed, which
  // gives the 58 bytes reported below. The number, name and expiry are taken from it and masked as
  // before.
  t.api.full_track = "%B4111111111111111^TEST/CARD^2812?;4111111111111111=2812?\n";
  t.api.full_track_results = {603, 0};
  EXPECT_EQ(t.run({"card"}), kExitOk) << t.err.str();
  EXPECT_EQ(t.out.str(),
            "card number: 411111******1111\nname: TEST/CARD\nexpiry: 12/28\n"
            "full track read (58 bytes; --show prints it)\n");
  // The reader is still armed after a full-track read, so one cancel ends it, unlike the pair of
  // arm and cancel after a read of separate tracks.
  EXPECT_THAT(t.api.calls,
              ElementsAre("zev_open(COM1:,1000)", "zev_card_arm()", "zev_card_read_tracks()",
                          "zev_card_read_full_track(600)", "zev_card_read_full_track(600)",
                          "zev_card_cancel()", "zev_close()"));
}

TEST_F(CardTest, EncipheredRecordShowsItsHeaderOnly) {
  // A record of 286 bytes filled with EE, so that any byte of the body that reached the output
  // would be easy to recognise. The first byte, 01, is not part of the four header bytes shown,
  // which are those at positions 1 to 4.
  t.api.record.assign(286, 0xEE);
  t.api.record[0] = 0x01;
  t.api.record[1] = 0x10;
  t.api.record[2] = 0x20;
  t.api.record[3] = 0x02;
  t.api.record[4] = 0x05;
  t.api.record[285] = 0x00;
  t.api.track_results = {0};
  EXPECT_EQ(t.run({"card"}), kExitOk);
  EXPECT_EQ(t.out.str(), "enciphered record: 286 bytes, header 10 20 02 05\n");
  // The record left the reader armed: one disarming, no second arming.
  EXPECT_THAT(t.api.calls,
              ElementsAre("zev_open(COM1:,1000)", "zev_card_arm()", "zev_card_read_tracks()",
                          "zev_card_cancel()", "zev_close()"));

  ToolRun shown;
  // Shares the record but sets no tracks. With --show the dump begins at byte 0, so the 01 that
  // the short form leaves out is there, followed by the header and the body.
  shown.api.record = t.api.record;
  shown.api.track_results = {0};
  EXPECT_EQ(shown.run({"card", "--show"}), kExitOk);
  EXPECT_THAT(shown.out.str(), HasSubstr("record: 01 10 20 02 05 EE EE"));
}

// Nothing was armed, so nothing is cancelled: the port is closed directly after the failed arming,
// and no countdown appears before the message.
TEST_F(CardTest, ReaderThatCannotBeArmed) {
  t.api.results["zev_card_arm"] = 107;
  EXPECT_EQ(t.run({"card"}), kExitFailed);
  EXPECT_EQ(t.err.str(), "zev: card: zev_card_arm answered 107\n");
  EXPECT_THAT(t.api.calls, ElementsAre("zev_open(COM1:,1000)", "zev_card_arm()", "zev_close()"));
}

TEST_F(CardTest, AFetchThatFailsSaysWhyThenDisarms) {
  // The fetch's own message is shown, not that of the disarming that follows it (which fails
  // too when the link is gone).
  struct Case {
    // Answers to the successive reads of the tracks; the second case moves on to the full-track
    // call, whose answers are in the next field.
    std::vector<int32_t> tracks;
    std::vector<int32_t> full_track;
    int32_t cancel;  // what the disarming answers
    const char* message;
    Calls calls;  // after the arming
  } cases[] = {
      {{ZEV_ERR_MSR_NO_DATA, ZEV_ERR_REPLY},
       {},
       ZEV_OK,
       "zev: card: zev_card_read_tracks answered 301\n",
       {"zev_card_read_tracks()", "zev_card_read_tracks()", "zev_card_cancel()"}},
      {{ZEV_ERR_MSR_NOT_OFFERED},
       {ZEV_ERR_WRITE},
       ZEV_ERR_WRITE,
       "zev: card: zev_card_read_full_track answered 300\n",
       {"zev_card_read_tracks()", "zev_card_read_full_track(600)", "zev_card_cancel()"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A run of its own for each case in place of the one from the fixture, whose recorded calls
    // would add up over the loop.
    ToolRun run;
    run.api.track_results = c.tracks;
    run.api.full_track_results = c.full_track;
    run.api.results["zev_card_cancel"] = c.cancel;
    EXPECT_EQ(run.run({"card"}), kExitFailed);
    // Only the end is compared, since the countdown is written to the same stream before the
    // failure. It also rules out a message about the cancel after that of the fetch, which the
    // second case would otherwise produce.
    EXPECT_THAT(run.err.str(), ::testing::EndsWith(c.message));
    Calls expected = {"zev_open(COM1:,1000)", "zev_card_arm()"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    expected.push_back("zev_close()");
    EXPECT_THAT(run.api.calls, ElementsAreArray(expected));
    EXPECT_EQ(run.api.state, ZEV_STATE_READY) << "disarmed";
  }
}

// ------------------------------------------------------------------------------------------
// The demo receipt

TEST(Demo, PrintsTheReceiptAndTheSwipedCardMasked) {
  ToolRun t;
  t.api.tracks[0] = kDemoTrack1;
  t.api.tracks[1] = kDemoTrack2;
  // One poll without a card and then a read, so the demo has time to ask the virtual printer for
  // the swipe in between.
  t.api.track_results = {603, 0};
  EXPECT_EQ(t.run({"demo", "--sim-control", "/tmp/p.sock"}), kExitOk) << t.err.str();
  const Calls& calls = t.api.calls;
  // Gives the place of the first call that starts with the prefix, or -1 if there is none. The
  // comparisons below rely on that: a missing part has position -1, which cannot be greater than
  // the part before it.
  const auto position = [&calls](const std::string& prefix) {
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    }
    return -1;
  };
  EXPECT_EQ(calls[1], "zev_status()");
  EXPECT_EQ(calls[2], "zev_print_bitmap(/usr/share/zev/logo.bmp,-2,1,50)");
  EXPECT_EQ(calls[3], "zev_print_text(ZEV MOBILE SHOP\n,1,2,17)");  // centred, emphasized, 2x2
  EXPECT_THAT(calls, ::testing::Contains(HasSubstr("Espresso                    2.40\n")));
  EXPECT_THAT(calls,
              ::testing::Contains("zev_print_text(TOTAL                      19.90\n\n,0,2,1)"));
  const int code128 = position("zev_print_barcode(RCPT-2026-0001,111,");
  const int qr = position("zev_print_barcode(https://example.com/r/0001,202,");
  const int armed = position("zev_card_arm()");
  const int card = position("zev_print_text(Card: 411111******1111\n,1,0,0)");
  // The heading is call 3, so the first barcode has to come after it; from there each comparison
  // hangs on the one before, fixing the order of barcode, QR code, arming and card line.
  ASSERT_GT(code128, 3);
  EXPECT_GT(qr, code128);
  EXPECT_GT(armed, qr);
  EXPECT_GT(card, armed);
  EXPECT_EQ(calls[calls.size() - 2], "zev_line_feed(4)");
  EXPECT_EQ(calls.back(), "zev_close()");
  // Exactly one request, as the swipe was accepted at the first try. The assertion also guards the
  // access to the first element below.
  ASSERT_EQ(t.control_lines.size(), 1u);
  EXPECT_EQ(t.control_lines[0], std::string("/tmp/p.sock swipe --track1 '") + kDemoTrack1 +
                                    "' --track2 '" + kDemoTrack2 + "'");
  EXPECT_EQ(t.out.str(), "card number: 411111******1111\n");
}

TEST(Demo, WithoutACardTheReceiptStillEnds) {
  ToolRun t;
  // No card leads to a failed exit status, but the receipt is completed: it says that the card was
  // not read, and the paper is fed out before the port closes.
  EXPECT_EQ(t.run({"demo", "--wait", "1"}), kExitFailed);
  EXPECT_THAT(t.api.calls, ::testing::Contains("zev_print_text(Card: not read\n,1,0,0)"));
  EXPECT_THAT(t.api.calls, ::testing::Contains("zev_card_cancel()"));
  EXPECT_EQ(t.api.calls[t.api.calls.size() - 2], "zev_line_feed(4)");
  // Without --sim-control the demo waits for a real card and sends no swipe to anything.
  EXPECT_TRUE(t.control_lines.empty());
}

TEST(Demo, StopsAtTheFirstFailure) {
  ToolRun t;
  t.api.results["zev_print_bitmap"] = 400;
  // The picture's path is not checked in advance here as it is for the image command: the port is
  // open and the status read before the missing file is noticed.
  EXPECT_EQ(t.run({"demo", "--logo", "/nowhere/logo.bmp"}), kExitFailed);
  EXPECT_EQ(t.err.str(), "zev: demo: logo: zev_print_bitmap answered 400\n");
  EXPECT_THAT(t.api.calls,
              ElementsAre("zev_open(COM1:,1000)", "zev_status()",
                          "zev_print_bitmap(/nowhere/logo.bmp,-2,1,50)", "zev_close()"));
}

TEST(Demo, CtrlCStopsBetweenTheParts) {
  ToolRun t;
  // The flag is set before the start, yet the open, the status check and the logo still happen:
  // the demo looks at it between parts and does not break off inside one.
  t.interrupted = true;
  EXPECT_EQ(t.run({"demo"}), kExitInterrupted);
  EXPECT_EQ(t.err.str(), "zev: demo: interrupted\n");
  EXPECT_THAT(t.api.calls,
              ElementsAre("zev_open(COM1:,1000)", "zev_status()",
                          "zev_print_bitmap(/usr/share/zev/logo.bmp,-2,1,50)", "zev_close()"));
}

TEST(Demo, RetriesASwipeThePrinterRefused) {
  ToolRun t;
  // The same refusal for each try, so the retries run out rather than end in success.
  t.control_answer = "error: the card reader is not armed";
  t.api.track_results = {603, 603};
  EXPECT_EQ(t.run({"demo", "--sim-control", "s", "--wait", "1"}), kExitFailed);
  // A refusal can mean that the reader is not armed yet, so the request is repeated, but not
  // without end: after twenty tries the demo reports the last answer.
  EXPECT_EQ(t.control_lines.size(), 20u);
  EXPECT_THAT(t.err.str(), HasSubstr("zev: demo: the virtual printer at s refused the swipe: "
                                     "error: the card reader is not armed"));
}

TEST(Demo, AskingForTheSwipeEndsAtCtrlCOrAfterTwoSeconds) {
  // A control socket that takes the line but never answers costs its whole time-out per try.
  ToolRun hung;
  // Stands in for the control connection: each try costs 2000 ms of the fake clock and gives no
  // answer, which the empty optional expresses.
  hung.env.sim_control = [&hung](const std::string&, const std::string&) {
    hung.api.now += 2000;
    return std::optional<std::string>();
  };
  hung.api.track_results = {603, 603};
  const uint64_t start = hung.api.now;
  EXPECT_EQ(hung.run({"demo", "--sim-control", "s", "--wait", "5"}), kExitFailed);
  EXPECT_THAT(hung.err.str(), HasSubstr("zev: demo: the virtual printer at s did not answer"));
  // If the tries were counted and not timed, twenty of them at 2 s would take 40 s. One try and
  // the card wait come to about 7 s, within the limit.
  EXPECT_LT(hung.api.now - start, 10000u) << "the card wait of 5 s plus one try";

  ToolRun stopped;
  stopped.env.sim_control = [&stopped](const std::string&, const std::string&) {
    // The interruption arrives while the request is under way and the answer is a refusal, which
    // would normally lead to another try. The flag has to win: the demo reports the interruption
    // and says nothing about the refused swipe.
    stopped.interrupted = true;
    return std::optional<std::string>("error: card reader not armed");
  };
  EXPECT_EQ(stopped.run({"demo", "--sim-control", "s"}), kExitInterrupted);
  EXPECT_THAT(stopped.err.str(), HasSubstr("zev: demo: interrupted"));
  EXPECT_THAT(stopped.err.str(), Not(HasSubstr("refused the swipe")));
}

}  // namespace
}  // namespace zev::cli::test
