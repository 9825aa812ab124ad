// The zev tool's subcommands: status, text, feed, next, image, barcode, raw, card and demo.
// Each opens the printer, does its job through Api, reports failures in words on the error
// stream and closes the printer again, whatever happened.
#include "tool.h"

#include <algorithm>
#include <span>

#include "args.h"
#include "card_mask.h"
#include "demo.h"
#include "results.h"

namespace zev::cli {
namespace {

constexpr const char* kDefaultPort = "COM1:";
constexpr int64_t kDefaultTimeout = 1000;

const OptionSpec kCommonOptions[] = {
    {"port", 'p', "PORT", "printer port, e.g. COM1: or BTC1: (default COM1:)"},
    {"timeout", 't', "MS", "read time-out in milliseconds, 0 to 60000 (default 1000)"},
    {"help", 'h', nullptr, "show this help"},
};

struct Context;
using Handler = int (*)(Context&);

struct Command {
  const char* name;
  const char* usage;    // what follows the name, e.g. "[options] N"
  const char* summary;  // one line for the overview
  const char* details;  // more lines for the command's own help, may be empty
  std::vector<OptionSpec> options;
  size_t min_args;
  size_t max_args;
  Handler handler;
};

struct Context {
  const Command& command;
  Api& api;
  const Environment& env;
  ParsedArgs args;
  std::u16string port;
  uint32_t timeout = 1000;

  std::ostream& out() const { return *env.out; }
  std::ostream& err() const { return *env.err; }
  bool interrupted() const { return env.interrupted && env.interrupted->load(); }

  int usage_error(const std::string& message) const {
    err() << "zev: " << command.name << ": " << message << "\nTry 'zev " << command.name
          << " --help'.\n";
    return kExitUsage;
  }
  // A library failure, with the state in words where the printer refused for its state.
  int failure(int32_t code, const std::string& what = "") const {
    err() << "zev: " << command.name << ": ";
    if (!what.empty()) err() << what << ": ";
    err() << failure_text(code, code == 32 ? api.GetStat() : -1) << "\n";
    return kExitFailed;
  }
};

// An open printer for the length of one command.
class Session {
 public:
  explicit Session(Context& ctx) : ctx_(ctx) {}
  ~Session() {
    if (open_) ctx_.api.PrinterClose();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens the printer; on failure prints why and returns false.
  bool open() {
    const int32_t result = ctx_.api.PrinterOpen(ctx_.port, ctx_.timeout);
    if (result != 0) {
      ctx_.failure(result, "cannot open the printer");
      return false;
    }
    open_ = true;
    return true;
  }
  // Opens the printer and checks its state, so that a condition such as an open cover stops
  // printing with a message that says so.
  bool open_and_check() {
    if (!open()) return false;
    const int32_t result = ctx_.api.CheckPrinter();
    if (result != 0) {
      ctx_.failure(result, "status check");
      return false;
    }
    return true;
  }

 private:
  Context& ctx_;
  bool open_ = false;
};

// Runs one printing call after the status check; 0 or the failure's exit status.
template <class Op>
int print_job(Context& ctx, Op&& op) {
  Session session(ctx);
  if (!session.open_and_check()) return kExitFailed;
  const int32_t result = op();
  if (result != 0) return ctx.failure(result);
  return kExitOk;
}

std::optional<int32_t> alignment_option(Context& ctx, const char* fallback, int& status) {
  const std::string text = ctx.args.value("align").value_or(fallback);
  auto alignment = parse_alignment(text);
  if (!alignment) status = ctx.usage_error("alignment must be left, center or right: " + text);
  return alignment;
}

// ----------------------------------------------------------------------------------------
// status

int cmd_status(Context& ctx) {
  Session session(ctx);
  if (!session.open()) return kExitFailed;
  const int32_t result = ctx.api.CheckPrinter();
  if (result != 0) return ctx.failure(result, "status check");
  const int32_t state = ctx.api.GetStat();
  ctx.out() << "state: " << describe_state(state) << "\n";
  ctx.out() << "battery: " << ctx.api.GetPowerValue() << "\n";
  if (state != 0) {
    ctx.err() << "zev: status: printer not ready (" << describe_state(state) << ")\n";
    return kExitFailed;
  }
  return kExitOk;
}

// ----------------------------------------------------------------------------------------
// text

int cmd_text(Context& ctx) {
  int status = kExitOk;
  const auto alignment = alignment_option(ctx, "left", status);
  if (!alignment) return status;
  int32_t attribute = 0;
  if (ctx.args.has("font-b")) attribute |= 1;
  if (ctx.args.has("bold")) attribute |= 2;
  if (ctx.args.has("underline")) attribute |= 4;
  if (ctx.args.has("reverse")) attribute |= 8;
  int32_t size = 0;
  if (auto text = ctx.args.value("size")) {
    auto parsed = parse_text_size(*text);
    if (!parsed) return ctx.usage_error("size must be WxH with W and H from 1 to 8: " + *text);
    size = *parsed;
  }
  std::optional<int64_t> table;
  std::optional<int64_t> intl;
  if (auto text = ctx.args.value("code-table")) {
    if (!(table = parse_int(*text, 0, 255))) {
      return ctx.usage_error("code table must be a number from 0 to 255: " + *text);
    }
  }
  if (auto text = ctx.args.value("intl")) {
    if (!(intl = parse_int(*text, 0, 255))) {
      return ctx.usage_error("international set must be a number from 0 to 255: " + *text);
    }
  }
  std::string joined;
  for (const std::string& word : ctx.args.positionals) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  if (!ctx.args.has("no-newline")) joined += '\n';
  auto wide = utf8_to_utf16(joined);
  if (!wide) return ctx.usage_error("the text is not valid UTF-8");
  return print_job(ctx, [&] {
    ctx.api.SetCharacterSet(static_cast<int32_t>(table.value_or(0)));
    ctx.api.SetInterChrSet(static_cast<int32_t>(intl.value_or(0)));
    return ctx.api.PrintText(*wide, *alignment, attribute, size);
  });
}

// ----------------------------------------------------------------------------------------
// feed, next

int cmd_feed(Context& ctx) {
  const std::string& text = ctx.args.positionals[0];
  auto lines = parse_int(text, 0, 1000);
  if (!lines) return ctx.usage_error("N must be a number of lines from 0 to 1000: " + text);
  return print_job(ctx, [&] { return ctx.api.LineFeed(static_cast<int32_t>(*lines)); });
}

int cmd_next(Context& ctx) {
  return print_job(ctx, [&] { return ctx.api.NextPrintPos(); });
}

// ----------------------------------------------------------------------------------------
// image

int cmd_image(Context& ctx) {
  int status = kExitOk;
  const auto alignment = alignment_option(ctx, "left", status);
  if (!alignment) return status;
  const std::string width_text = ctx.args.value("width").value_or("native");
  const auto width = parse_image_width(width_text);
  if (!width) {
    return ctx.usage_error("width must be full, native or dots from 1 to 384: " + width_text);
  }
  const std::string level_text = ctx.args.value("level").value_or("50");
  const auto level = parse_int(level_text, 0, 100);
  if (!level) return ctx.usage_error("level must be a percentage from 0 to 100: " + level_text);
  auto path = utf8_to_utf16(ctx.args.positionals[0]);
  if (!path) return ctx.usage_error("the file name is not valid UTF-8");
  return print_job(ctx, [&] {
    return ctx.api.PrintBitmap(*path, *width, *alignment, static_cast<int32_t>(*level));
  });
}

// ----------------------------------------------------------------------------------------
// barcode

// The most data bytes a two-dimensional symbol's command holds (it must fit the library's
// 1024-byte command buffer); linear symbologies are limited by their own rules.
size_t max_symbol_data(int32_t code) {
  switch (code) {
    case 200:
      return 976;
    case 202:
    case 203:
      return 991;
    case 204:
      return 1000;
    default:
      return 999;
  }
}

int cmd_barcode(Context& ctx) {
  const std::string& name = ctx.args.positionals[0];
  const std::string& data = ctx.args.positionals[1];
  const auto symbology = find_symbology(name);
  if (!symbology) {
    std::string names;
    for (const Symbology& s : symbologies())
      names += std::string(names.empty() ? "" : ", ") + s.name;
    return ctx.usage_error("unknown symbology " + name + " (one of " + names + ")");
  }
  if (symbology->two_dimensional && data.size() > max_symbol_data(symbology->code)) {
    return ctx.usage_error("data too long for " + name + " (at most " +
                           std::to_string(max_symbol_data(symbology->code)) + " bytes)");
  }
  int status = kExitOk;
  const auto alignment = alignment_option(ctx, "left", status);
  if (!alignment) return status;
  const std::string height_text = ctx.args.value("height").value_or("80");
  const auto height = parse_int(height_text, 1, 255);
  if (!height) return ctx.usage_error("height must be dots from 1 to 255: " + height_text);
  const std::string module_text = ctx.args.value("module").value_or("3");
  const auto module = parse_int(module_text, 1, 16);
  if (!module) return ctx.usage_error("module width must be from 1 to 16: " + module_text);
  const std::string hri_text = ctx.args.value("hri").value_or("below");
  const auto hri = parse_hri(hri_text);
  if (!hri) return ctx.usage_error("text position must be none, above or below: " + hri_text);
  return print_job(ctx, [&] {
    return ctx.api.PrintBarcode(data, symbology->code, static_cast<int32_t>(*height),
                                static_cast<int32_t>(*module), *alignment, *hri);
  });
}

// ----------------------------------------------------------------------------------------
// raw

int cmd_raw(Context& ctx) {
  const auto command = parse_hex(ctx.args.positionals[0]);
  if (!command) return ctx.usage_error("HEX must be pairs of hex digits, e.g. \"10 04 01\"");
  int64_t wanted = 0;
  if (ctx.args.positionals.size() > 1) {
    const std::string& text = ctx.args.positionals[1];
    auto count = parse_int(text, 0, 1024);
    if (!count) return ctx.usage_error("the reply count must be from 0 to 1024: " + text);
    wanted = *count;
  }
  Session session(ctx);
  if (!session.open()) return kExitFailed;
  std::vector<uint8_t> reply(static_cast<size_t>(std::max<int64_t>(wanted, 1)));
  uint32_t length = static_cast<uint32_t>(wanted);
  const int32_t result = ctx.api.DirectIO(command->data(), static_cast<uint32_t>(command->size()),
                                          reply.data(), &length);
  if (result != 0) return ctx.failure(result);
  if (wanted == 0) return kExitOk;
  length = std::min<uint32_t>(length, static_cast<uint32_t>(wanted));
  ctx.out() << to_hex(std::span<const uint8_t>(reply.data(), length)) << "\n";
  if (length < wanted) {
    ctx.err() << "zev: raw: the reply was short: " << length << " of " << wanted << " bytes came\n";
    return kExitFailed;
  }
  return kExitOk;
}

// ----------------------------------------------------------------------------------------
// card

int cmd_card(Context& ctx) {
  const std::string wait_text = ctx.args.value("wait").value_or("30");
  const auto wait = parse_int(wait_text, 1, 600);
  if (!wait) return ctx.usage_error("wait must be seconds from 1 to 600: " + wait_text);
  Session session(ctx);
  if (!session.open()) return kExitFailed;
  CardOptions options;
  options.wait_seconds = static_cast<int>(*wait);
  CardRead card;
  const int status = read_card(ctx.api, ctx.env, "card", options, card);
  if (status != kExitOk) return status;
  const bool show = ctx.args.has("show");
  for (const std::string& line : card_lines(card, show)) ctx.out() << line << "\n";
  return kExitOk;
}

// ----------------------------------------------------------------------------------------
// demo

int cmd_demo(Context& ctx) {
  DemoOptions options;
  options.logo = ctx.args.value("logo").value_or(ctx.env.default_logo);
  options.sim_control = ctx.args.value("sim-control").value_or("");
  const std::string wait_text = ctx.args.value("wait").value_or("30");
  const auto wait = parse_int(wait_text, 1, 600);
  if (!wait) return ctx.usage_error("wait must be seconds from 1 to 600: " + wait_text);
  options.wait_seconds = static_cast<int>(*wait);
  auto logo = utf8_to_utf16(options.logo);
  if (!logo) return ctx.usage_error("the logo file name is not valid UTF-8");
  Session session(ctx);
  if (!session.open_and_check()) return kExitFailed;
  return run_demo(ctx.api, ctx.env, options);
}

// ----------------------------------------------------------------------------------------
// The command table and help

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"status",
       "[options]",
       "show the printer's state in words and its battery level",
       "Asks the printer for its state and battery level. Exits 0 when the printer is ready.\n",
       {},
       0,
       0,
       cmd_status},
      {"text",
       "[options] TEXT...",
       "print a line of text",
       "Prints the words of TEXT joined by spaces, then a line feed (unless --no-newline).\n"
       "The text is UTF-8; the library sends it in the code page named by ZEV_CODEPAGE\n"
       "(CP1252 by default): for letters beyond ASCII choose the printer's matching code\n"
       "table, e.g. --code-table 16 for CP1252.\n",
       {{"align", 'a', "WHERE", "left, center or right (default left)"},
        {"font-b", 'b', nullptr, "the smaller font B"},
        {"bold", 'e', nullptr, "emphasized"},
        {"underline", 'u', nullptr, "underlined"},
        {"reverse", 'r', nullptr, "white on black"},
        {"size", 's', "WxH", "character size, width and height from 1 to 8 (default 1x1)"},
        {"code-table", 'c', "N", "code table sent with ESC t, 0 to 255 (default 0)"},
        {"intl", 'i', "N", "international character set sent with ESC R (default 0)"},
        {"no-newline", 'n', nullptr, "send no line feed after the text"}},
       1,
       SIZE_MAX,
       cmd_text},
      {"feed", "[options] N", "feed N lines (0 to 1000)", "", {}, 1, 1, cmd_feed},
      {"next",
       "[options]",
       "move the paper to the next print position (form feed)",
       "",
       {},
       0,
       0,
       cmd_next},
      {"image",
       "[options] FILE",
       "print a BMP file",
       "Prints a BMP image, scaled to the width chosen and at most 384 dots wide.\n",
       {{"width", 'w', "W", "full (384 dots), native (the image's own) or dots (default native)"},
        {"align", 'a', "WHERE", "left, center or right (default left)"},
        {"level", 'l', "PERCENT", "black threshold, 0 to 100; higher prints darker (default 50)"}},
       1,
       1,
       cmd_image},
      {"barcode",
       "[options] SYMBOLOGY DATA",
       "print a barcode or a two-dimensional symbol",
       "SYMBOLOGY is one of upca, upce, ean8, ean13, itf, codabar, code39, code93, code128,\n"
       "pdf417, qr, qr1 (QR model 1), databar, maxicode2, maxicode3, maxicode4.\n",
       {{"height", 'H', "DOTS", "bar height of a linear barcode, 1 to 255 (default 80)"},
        {"module", 'm', "N", "module width or size, 1 to 16 (default 3)"},
        {"hri", 'T', "WHERE", "readable text: none, above or below (default below)"},
        {"align", 'a', "WHERE", "left, center or right (default left)"}},
       2,
       2,
       cmd_barcode},
      {"raw",
       "[options] HEX [COUNT]",
       "send bytes as they are and print COUNT reply bytes",
       "Sends the bytes of HEX (e.g. \"10 04 01\") unchanged; with COUNT (up to 1024) reads\n"
       "that many reply bytes and prints them in hex. A short reply exits 1.\n",
       {},
       1,
       2,
       cmd_raw},
      {"card",
       "[options]",
       "arm the card reader and print the tracks of a swiped card",
       "Waits for a swipe with a countdown; Ctrl-C disarms the reader and exits 130.\n"
       "Card numbers are masked to their first six and last four digits unless --show.\n",
       {{"wait", 'W', "SECONDS", "how long to wait for a card, 1 to 600 (default 30)"},
        {"show", 0, nullptr, "show card numbers in full"}},
       0,
       0,
       cmd_card},
      {"demo",
       "[options]",
       "print the sample receipt and read a test card",
       "Prints a logo, a shop name, items and total, a CODE128 barcode and a QR code, then\n"
       "arms the card reader, reads a card and prints its masked number. With --sim-control\n"
       "the virtual printer listening there swipes a test card.\n",
       {{"logo", 'L', "FILE", "the logo BMP (default the one installed with zev)"},
        {"sim-control", 0, "SOCKET", "control socket of the virtual printer that swipes a card"},
        {"wait", 'W', "SECONDS", "how long to wait for a card, 1 to 600 (default 30)"}},
       0,
       0,
       cmd_demo},
  };
  return table;
}

std::vector<OptionSpec> all_options(const Command& command) {
  std::vector<OptionSpec> options = command.options;
  options.insert(options.end(), std::begin(kCommonOptions), std::end(kCommonOptions));
  return options;
}

void print_overview(std::ostream& out) {
  out << "Usage: zev [--port PORT] [--timeout MS] COMMAND [options] [arguments]\n"
         "Drives a mobile ESC/POS receipt printer with a magnetic card reader.\n\nCommands:\n";
  for (const Command& c : commands()) {
    std::string name = std::string("  ") + c.name;
    name.resize(12, ' ');
    out << name << c.summary << "\n";
  }
  out << "\nCommon options:\n"
      << options_help(kCommonOptions)
      << "\nRun 'zev COMMAND --help' for a command's options. Exit status: 0 success, 1 the\n"
         "printer or library reported a failure, 2 a wrong command line, 130 interrupted.\n";
}

void print_command_help(const Command& c, std::ostream& out) {
  out << "Usage: zev " << c.name << " " << c.usage << "\n" << c.summary << ".\n";
  if (*c.details) out << "\n" << c.details;
  out << "\nOptions:\n" << options_help(all_options(c));
}

const Command* find_command(const std::string& name) {
  for (const Command& c : commands()) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

}  // namespace

int run_tool(const std::vector<std::string>& args, Api& api, const Environment& env) {
  std::ostream& err = *env.err;
  // Common options may come before the command.
  std::string error;
  std::vector<std::string> rest;
  auto leading = parse_options(args, kCommonOptions, error, true, &rest);
  if (!leading) {
    err << "zev: " << error << "\nTry 'zev --help'.\n";
    return kExitUsage;
  }
  if (rest.empty()) {
    if (leading->has("help")) {
      print_overview(*env.out);
      return kExitOk;
    }
    err << "zev: no command given\nTry 'zev --help'.\n";
    return kExitUsage;
  }
  if (rest[0] == "help") {
    if (rest.size() == 1) {
      print_overview(*env.out);
      return kExitOk;
    }
    if (const Command* c = find_command(rest[1])) {
      print_command_help(*c, *env.out);
      return kExitOk;
    }
    err << "zev: unknown command " << rest[1] << "\nTry 'zev --help'.\n";
    return kExitUsage;
  }
  const Command* command = find_command(rest[0]);
  if (!command) {
    err << "zev: unknown command " << rest[0] << "\nTry 'zev --help'.\n";
    return kExitUsage;
  }
  const std::vector<OptionSpec> options = all_options(*command);
  auto parsed = parse_options(std::span<const std::string>(rest).subspan(1), options, error);
  Context ctx{*command, api, env, {}, {}, 1000};
  if (!parsed) return ctx.usage_error(error);
  // The command's own options win over the same option given before the command.
  for (const auto& [name, value] : leading->values) parsed->values.emplace(name, value);
  parsed->flags.insert(leading->flags.begin(), leading->flags.end());
  ctx.args = std::move(*parsed);
  if (ctx.args.has("help")) {
    print_command_help(*command, *env.out);
    return kExitOk;
  }
  const size_t count = ctx.args.positionals.size();
  if (count < command->min_args || count > command->max_args) {
    return ctx.usage_error(count < command->min_args ? "missing arguments" : "too many arguments");
  }
  const std::string port = ctx.args.value("port").value_or(kDefaultPort);
  auto wide_port = utf8_to_utf16(port);
  if (!wide_port || port.empty()) return ctx.usage_error("the port name is empty or not UTF-8");
  ctx.port = *wide_port;
  const std::string timeout_text =
      ctx.args.value("timeout").value_or(std::to_string(kDefaultTimeout));
  const auto timeout = parse_int(timeout_text, 0, 60000);
  if (!timeout)
    return ctx.usage_error("timeout must be milliseconds from 0 to 60000: " + timeout_text);
  ctx.timeout = static_cast<uint32_t>(*timeout);
  return command->handler(ctx);
}

}  // namespace zev::cli
