// SPDX-License-Identifier: MIT
// The zev tool's subcommands: status, text, feed, next, image, barcode, raw, card, print,
// codepages and demo. A command is first made ready (its options checked, its file opened, its
// picture or barcode data checked by the library) and only then run on the printer, opened
// once for it; `print` makes every line of a job ready, then runs them all in one open.
// Failures are shown in the library's words on the error stream, and the printer is closed
// again whatever happened.
#include "tool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>

#include "args.h"
#include "demo.h"
#include "job.h"
#include "progress.h"
#include "report.h"
#include "results.h"
#include "zev.h"

#ifndef ZEV_VERSION
#define ZEV_VERSION "unknown"
#endif

namespace zev::cli {
namespace {

constexpr const char* kDefaultPort = "COM1:";
constexpr int64_t kDefaultTimeout = 1000;
// Raw bytes go to the library in pieces of this size; a job file is read whole up to the
// larger limit.
constexpr size_t kRawPiece = 4096;
constexpr size_t kMaxJobBytes = size_t{16} << 20;
// Standard input's text goes to the library a line at a time, a longer line in pieces of
// this size.
constexpr size_t kTextPiece = 64 * 1024;

// These are accepted on both sides of the command word: run_tool parses them before it, and
// all_options adds them to every command's own list after it. The letters p, t and h are therefore
// taken for all commands.
const OptionSpec kCommonOptions[] = {
    {"port", 'p', "PORT", "printer port, e.g. COM1: or BTC1: (default COM1:)"},
    {"timeout", 't', "MS", "read time-out in milliseconds, 0 to 60000 (default 1000)"},
    {"help", 'h', nullptr, "show this help"},
};
// Kept apart from the common options because it is accepted before the command alone; all_options
// does not add it.
const OptionSpec kVersionOption = {"version", 'V', nullptr, "show the versions of zev and libzev"};

struct Context;

// What a command does on the printer, made ready before the printer is opened.
struct Step {
  // The order of the values matters: prepare_print takes the largest need among its lines with
  // std::max, so each value must ask for at least as much as the one before it.
  enum class Needs { kNothing, kOpen, kChecked };
  Needs needs = Needs::kChecked;
  // The function usually holds a reference to the Context it was prepared with, so that context
  // has to stay alive, at the same address, until the run is over.
  std::function<int()> run;  // returns an exit status; failures are printed
};

// Checks a command's arguments and makes its step; returns kExitOk or the status of the
// failure it printed.
using Prepare = int (*)(Context&, Step&);

// The entries in commands() are filled in by position, so a field added or moved here must be
// added or moved in every entry there.
struct Command {
  const char* name;
  const char* usage;    // what follows the name, e.g. "[options] N"
  const char* summary;  // one line for the overview
  const char* details;  // more lines for the command's own help, may be empty
  std::vector<OptionSpec> options;
  // Both limits are inclusive and are enforced by check_count before prepare is called, which is
  // why the prepare functions index the positionals without testing their number. SIZE_MAX as the
  // maximum means no upper limit.
  size_t min_args;
  size_t max_args;
  Prepare prepare;
  bool in_jobs;  // may be a line of a job
};

struct Context {
  Context(const Command& c, Api& a, const Environment& e, Reporter r)
      : command(c), api(a), env(e), report(std::move(r)) {}

  const Command& command;
  Api& api;
  const Environment& env;
  ParsedArgs args;
  Reporter report;
  std::string port;
  uint32_t timeout = 1000;
  bool stdin_taken = false;   // standard input holds the job itself
  bool literal_text = false;  // a text line of a job: its one argument is the text as written
  bool in_job = false;        // a line of a job, whose progress the job shows
  std::string base_dir;       // relative file names of a job's lines start here

  // A file name of the command line, or of a job line relative to the job's folder.
  std::string file_path(const std::string& name) const {
    // With base_dir "jobs", "logo.png" becomes "jobs/logo.png". Absolute names, the empty name and
    // "-" for standard input stay as they are, and so does every name when base_dir is empty, as
    // it is outside a job file.
    if (base_dir.empty() || name.empty() || name[0] == '/' || name == "-") return name;
    return base_dir + "/" + name;
  }

  std::ostream& out() const { return *env.out; }
  // Long work shows its progress on a terminal, and only outside a job.
  bool shows_progress() const { return env.err_is_terminal && !in_job; }
  std::ostream& err() const { return report.err(); }
  bool interrupted() const { return env.interrupted && env.interrupted->load(); }

  int usage_error(const std::string& message) const {
    err() << report.prefix() << message << "\nTry 'zev " << command.name << " --help'.\n";
    return kExitUsage;
  }
  // A library failure: its message.
  int failure(int32_t code) const { return report.failure(api, code); }
  // A file that could not be used: its own message and status.
  int file_error(const std::string& path, const std::string& why, int status) const {
    err() << report.prefix() << path << ": " << why << "\n";
    return status;
  }
  // Opens a file to read; kExitOk, or the status of the error printed. A directory is refused
  // here: it would open, and fail only at the first read.
  int open_file(const std::string& path, std::ifstream& file) const {
    file.open(path, std::ios::binary);
    if (!file) {
      return file_error(path, errno == ENOENT ? "no such file" : std::strerror(errno),
                        kExitNoInput);
    }
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      return file_error(path, "cannot be read: it is a directory", kExitNoInput);
    }
    return kExitOk;
  }
};

// An open printer for the length of one command or job.
class Session {
 public:
  explicit Session(Context& ctx) : ctx_(ctx) {}
  ~Session() {
    if (open_) ctx_.api.close();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens the printer, and with kChecked checks its state, so that a condition such as an
  // open cover stops printing with a message that says so; on failure prints why.
  bool open(Step::Needs needs) {
    if (needs == Step::Needs::kNothing) return true;
    const int32_t result = ctx_.api.open(ctx_.port, ctx_.timeout);
    if (result != ZEV_OK) {
      ctx_.failure(result);
      return false;
    }
    open_ = true;
    if (needs == Step::Needs::kOpen) return true;
    int32_t state = ZEV_STATE_UNKNOWN, battery = 0;
    const int32_t checked = ctx_.api.status(state, battery);
    if (checked != ZEV_OK) {
      ctx_.failure(checked);
      return false;
    }
    return true;
  }

 private:
  Context& ctx_;
  bool open_ = false;
};

// A step of one printing call.
Step printing(std::function<int32_t()> call, Context& ctx) {
  return {Step::Needs::kChecked, [&ctx, call = std::move(call)] {
            const int32_t result = call();
            return result == ZEV_OK ? kExitOk : ctx.failure(result);
          }};
}

// An empty result means that the error is already printed and status holds the exit status to
// return. On success status is left as it was, so callers look at the result and not at status.
std::optional<int32_t> alignment_option(Context& ctx, const char* fallback, int& status) {
  const std::string text = ctx.args.value("align").value_or(fallback);
  auto alignment = parse_alignment(text);
  if (!alignment) status = ctx.usage_error("alignment must be left, center or right: " + text);
  return alignment;
}

// ----------------------------------------------------------------------------------------
// status

int prepare_status(Context& ctx, Step& step) {
  step = {Step::Needs::kOpen, [&ctx] {
            int32_t state = ZEV_STATE_UNKNOWN, battery = 0;
            const int32_t result = ctx.api.status(state, battery);
            if (result != ZEV_OK) return ctx.failure(result);
            ctx.out() << "state: " << describe_state(state) << "\n";
            ctx.out() << "battery: " << battery << "\n";
            if (state != ZEV_STATE_READY) {
              ctx.err() << ctx.report.prefix() << "printer not ready (" << describe_state(state)
                        << ")\n";
              return kExitFailed;
            }
            return kExitOk;
          }};
  return kExitOk;
}

// ----------------------------------------------------------------------------------------
// text

struct TextJob {
  int32_t alignment = ZEV_ALIGN_LEFT;
  int32_t attribute = 0;
  int32_t size = ZEV_TEXT_NORMAL;
  int32_t intl = ZEV_INTERNATIONAL_USA;
  // The library's automatic choice of tables for each run of the text, or one table.
  int32_t table = ZEV_CODE_TABLE_AUTO;
  bool newline = true;
};

// Prints a text, or a piece of one (last: the piece ends it; before that the library holds
// what the choice of tables still waits for, so that the pieces print as the whole would).
// The table and the set go with every text, as a job's earlier line may have set others.
int32_t print_text(Context& ctx, const TextJob& job, const std::string& text, bool last) {
  ctx.api.set_code_table(job.table);  // both checked to be in range: nothing to fail
  ctx.api.set_international_set(job.intl);
  const int32_t attributes = job.attribute | (last ? 0 : ZEV_TEXT_CONTINUES);
  return ctx.api.print_text(text, job.alignment, attributes, job.size);
}

// The length of the end of text that is an unfinished UTF-8 sequence: a lead byte followed
// by fewer bytes than it announces; 0 when the text ends between sequences.
size_t unfinished_sequence(std::string_view text) {
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// A stream read line by line as the lines come, a line longer than kTextPiece bytes in
// pieces of at most that many, so that what is held stays that small whatever the line's
// length. No piece ends inside a UTF-8 sequence.
class LinePieces {
 public:
  explicit LinePieces(std::istream& in) : in_(in), buffer_(kTextPiece + 1) {}

  // The next piece into piece; false once the input has ended.
  bool next(std::string& piece) {
    if (line_ended_) {
      ++line_;
      line_ended_ = false;
    }
    piece = std::move(held_);
    held_.clear();
    in_.getline(buffer_.data(), static_cast<std::streamsize>(kTextPiece - piece.size() + 1));
    size_t stored = static_cast<size_t>(in_.gcount());
    newline_ = false;
    bool full = false;
    if (!in_.eof() && !in_.bad()) {
      if (in_.fail()) {
        in_.clear();  // the buffer filled before the line feed came
        full = true;
      } else {
        newline_ = true;
        --stored;  // the line feed was taken, not stored
      }
    }
    piece.append(buffer_.data(), stored);
    const bool continued = in_line_;
    in_line_ = full;
    line_ended_ = !full;
    if (line_ended_ && !newline_ && piece.empty() && !continued) return false;
    if (full) {
      const size_t unfinished = unfinished_sequence(piece);
      held_.assign(piece, piece.size() - unfinished);
      piece.resize(piece.size() - unfinished);
    }
    return true;
  }

  size_t line() const { return line_; }               // the number of the piece's line
  bool line_ended() const { return line_ended_; }     // the piece is its line's last
  bool ended_by_newline() const { return newline_; }  // and a line feed followed it

 private:
  std::istream& in_;
  std::vector<char> buffer_;
  std::string held_;  // the start of a sequence the last piece ended in
  size_t line_ = 1;
  bool in_line_ = false;  // the last piece was not its line's last
  bool line_ended_ = false;
  bool newline_ = false;
};

// Prints standard input one line at a time, as the lines come; a long line in pieces.
int print_lines(Context& ctx, const TextJob& job) {
  LinePieces input(*ctx.env.in);
  std::string piece;
  while (input.next(piece)) {
    if (ctx.interrupted()) {
      ctx.err() << ctx.report.prefix() << "interrupted\n";
      return kExitInterrupted;
    }
    const size_t number = input.line();
    const bool last = input.line_ended();
    if (last && (input.ended_by_newline() || job.newline)) piece += '\n';
    if (!is_utf8(piece)) {
      ctx.err() << ctx.report.prefix() << "line " << number
                << " of standard input is not valid UTF-8\n";
      return kExitBadInput;
    }
    // The library takes zero-terminated text: a NUL would cut the line and its line feed.
    if (piece.find('\0') != std::string::npos) {
      ctx.err() << ctx.report.prefix() << "line " << number
                << " of standard input holds a NUL byte\n";
      return kExitUsage;
    }
    const int32_t result = print_text(ctx, job, piece, last);
    if (result != ZEV_OK) {
      ctx.err() << ctx.report.prefix() << "line " << number
                << " of standard input: " << library_message(ctx.api, result) << "\n";
      return kExitFailed;
    }
  }
  return kExitOk;
}

int prepare_text(Context& ctx, Step& step) {
  int status = kExitOk;
  TextJob job;
  const auto alignment = alignment_option(ctx, "left", status);
  if (!alignment) return status;
  job.alignment = *alignment;
  if (ctx.args.has("font-b")) job.attribute |= ZEV_TEXT_FONT_B;
  if (ctx.args.has("bold")) job.attribute |= ZEV_TEXT_EMPHASIZED;
  if (ctx.args.has("underline")) job.attribute |= ZEV_TEXT_UNDERLINE;
  if (ctx.args.has("reverse")) job.attribute |= ZEV_TEXT_REVERSE;
  if (auto text = ctx.args.value("size")) {
    auto parsed = parse_text_size(*text);
    if (!parsed) return ctx.usage_error("size must be WxH with W and H from 1 to 8: " + *text);
    job.size = *parsed;
  }
  if (auto text = ctx.args.value("intl")) {
    auto intl = parse_int(*text, 0, 255);
    if (!intl) return ctx.usage_error("international set must be a number from 0 to 255: " + *text);
    job.intl = static_cast<int32_t>(*intl);
  }
  const auto code_table = ctx.args.value("code-table");
  const auto code_page = ctx.args.value("codepage");
  if (code_table && code_page) return ctx.usage_error("give --codepage or --code-table, not both");
  if (code_page) {
    const CodeTable* table = find_code_table(*code_page);
    if (!table) {
      return ctx.usage_error("unknown code page " + *code_page + " ('zev codepages' lists them)");
    }
    job.table = table->table;
  } else if (code_table) {
    auto table = parse_int(*code_table, 0, 255);
    if (!table) return ctx.usage_error("code table must be a number from 0 to 255: " + *code_table);
    job.table = static_cast<int32_t>(*table);
  }
  job.newline = !ctx.args.has("no-newline");

  if (!ctx.literal_text && ctx.args.positionals == std::vector<std::string>{"-"}) {
    if (ctx.stdin_taken)
      return ctx.usage_error("standard input holds the job: text - cannot read it");
    step = {Step::Needs::kChecked, [&ctx, job] { return print_lines(ctx, job); }};
    return kExitOk;
  }
  std::string joined;
  for (const std::string& word : ctx.args.positionals) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  if (job.newline) joined += '\n';
  if (!is_utf8(joined)) return ctx.usage_error("the text is not valid UTF-8");
  step = printing(
      [&ctx, job, text = std::move(joined)] { return print_text(ctx, job, text, true); }, ctx);
  return kExitOk;
}

// ----------------------------------------------------------------------------------------
// codepages

int prepare_codepages(Context& ctx, Step& step) {
  // kNothing keeps the printer closed, so the list can be shown without one.
  step = {Step::Needs::kNothing, [&ctx] {
            ctx.out() << "NAME        TABLE  FOR\n";
            for (const CodeTable& t : code_tables()) {
              std::string name = t.name;
              // Pads to the widths of the heading, 12 characters for the name and 7 for the
              // number. resize also cuts, so a name of 12 characters or more would lose its end or
              // touch the next column.
              name.resize(12, ' ');
              std::string number = std::to_string(t.table);
              number.resize(7, ' ');
              ctx.out() << name << number << t.use << "\n";
            }
            return kExitOk;
          }};
  return kExitOk;
}

// ----------------------------------------------------------------------------------------
// feed, next

int prepare_feed(Context& ctx, Step& step) {
  const std::string& text = ctx.args.positionals[0];
  auto lines = parse_int(text, 0, 1000);
  if (!lines) return ctx.usage_error("N must be a number of lines from 0 to 1000: " + text);
  step = printing([&ctx, n = static_cast<int32_t>(*lines)] { return ctx.api.line_feed(n); }, ctx);
  return kExitOk;
}

int prepare_next(Context& ctx, Step& step) {
  step = printing([&ctx] { return ctx.api.next_position(); }, ctx);
  return kExitOk;
}

// ----------------------------------------------------------------------------------------
// image

int prepare_image(Context& ctx, Step& step) {
  int status = kExitOk;
  const auto alignment = alignment_option(ctx, "left", status);
  if (!alignment) return status;
  const std::string width_text = ctx.args.value("width").value_or("full");
  const auto width = parse_image_width(width_text);
  if (!width) {
    return ctx.usage_error("width must be full, native or dots from 1 to 384: " + width_text);
  }
  const std::string dither_text = ctx.args.value("dither").value_or("floyd-steinberg");
  const auto dither = parse_dither(dither_text);
  if (!dither) {
    return ctx.usage_error("dither must be floyd-steinberg, atkinson or threshold: " + dither_text);
  }
  int32_t how = *dither;  // at the library's own level (50) unless one is given
  if (const auto level_text = ctx.args.value("level")) {
    const auto level = parse_int(*level_text, 0, 100);
    if (!level) return ctx.usage_error("level must be a percentage from 0 to 100: " + *level_text);
    how = ZEV_DITHER_LEVEL(*dither, static_cast<int32_t>(*level));
  }
  const std::string path = ctx.file_path(ctx.args.positionals[0]);
  if (!is_utf8(path)) return ctx.usage_error("the file name is not valid UTF-8");

  // The library looks at the file now (its format, its headers against the limits), so that
  // one that will not print says so before the printer is opened; it decodes the picture
  // only when the step runs.
  const int32_t checked = ctx.api.image_check(path);
  if (checked != ZEV_OK) {
    ctx.err() << ctx.report.prefix() << library_message(ctx.api, checked) << "\n";
    std::error_code error;
    const bool missing = checked == ZEV_ERR_BITMAP_LOAD && !std::filesystem::exists(path, error);
    if (missing || checked == ZEV_ERR_IMAGE_UNREADABLE) return kExitNoInput;
    if (checked == ZEV_ERR_BITMAP_LOAD || checked == ZEV_ERR_IMAGE_FORMAT ||
        checked == ZEV_ERR_IMAGE_TRUNCATED || checked == ZEV_ERR_IMAGE_TOO_LARGE) {
      return kExitBadInput;
    }
    return kExitFailed;
  }
  // A large picture takes a while to decode and send: its rows show as they are made.
  step = printing(
      [&ctx, path, width = *width, align = *alignment, how] {
        Progress progress(ctx.err(), ctx.shows_progress(), ctx.env.now_ms, ctx.report.prefix(),
                          Progress::Unit::kRows, 0);
        progress.start();
        return ctx.api.print_image(path, width, align, how,
                                   [&progress](uint64_t done, uint64_t total) {
                                     progress.update(done, total);
                                   });
      },
      ctx);
  return kExitOk;
}

// ----------------------------------------------------------------------------------------
// barcode

int prepare_barcode(Context& ctx, Step& step) {
  const std::string& name = ctx.args.positionals[0];
  const std::string& data = ctx.args.positionals[1];
  const auto symbology = find_symbology(name);
  if (!symbology) {
    std::string names;
    for (const Symbology& s : symbologies())
      names += std::string(names.empty() ? "" : ", ") + s.name;
    return ctx.usage_error("unknown symbology " + name + " (one of " + names + ")");
  }
  // The library's own rules (lengths, digits, the bytes a symbology takes, the size of a
  // symbol's command), asked before the printer is opened.
  if (ctx.api.barcode_check(data, symbology->code) != ZEV_OK) {
    return ctx.usage_error("the data does not fit the rules of " + name +
                           " (its length or its characters)");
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
  step = printing([&ctx, data, code = symbology->code, h = static_cast<int32_t>(*height),
                   m = static_cast<int32_t>(*module), a = *alignment,
                   t = *hri] { return ctx.api.print_barcode(data, code, h, m, a, t); },
                  ctx);
  return kExitOk;
}

// ----------------------------------------------------------------------------------------
// raw

// Sends the bytes of `source` in pieces, reading up to `wanted` reply bytes after the last;
// total is the count of bytes, 0 when not known. On a terminal the bytes sent show as they go.
int send_raw(Context& ctx, std::istream& source, uint32_t wanted, uint64_t total) {
  Progress progress(ctx.err(), ctx.shows_progress(), ctx.env.now_ms, ctx.report.prefix(),
                    Progress::Unit::kBytes, total);
  const Reporter report(progress.messages(), ctx.report.where());
  std::vector<uint8_t> piece(kRawPiece), next(kRawPiece);
  const auto fill = [&source](std::vector<uint8_t>& buffer) {
    source.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(kRawPiece));
    return static_cast<size_t>(source.gcount());
  };
  progress.start();
  size_t count = fill(piece);
  uint64_t sent = 0;
  std::vector<uint8_t> reply(std::max<uint32_t>(wanted, 1));
  for (;;) {
    if (ctx.interrupted()) {
      report.err() << report.prefix() << "interrupted\n";
      return kExitInterrupted;
    }
    const size_t next_count = count == kRawPiece ? fill(next) : 0;
    const bool last = next_count == 0;
    uint32_t length = last ? wanted : 0;
    const int32_t result =
        ctx.api.raw(piece.data(), static_cast<uint32_t>(count), reply.data(), &length);
    if (result != ZEV_OK) return report.failure(ctx.api, result);
    sent += count;
    progress.update(sent);
    if (last) {
      progress.finish();
      if (source.bad()) {
        report.err() << report.prefix() << "reading the bytes failed\n";
        return kExitFailed;
      }
      if (wanted == 0) return kExitOk;
      length = std::min(length, wanted);
      ctx.out() << to_hex(std::span<const uint8_t>(reply.data(), length)) << "\n";
      if (length < wanted) {
        report.err() << report.prefix() << "the reply was short: " << length << " of " << wanted
                     << " bytes came\n";
        return kExitFailed;
      }
      return kExitOk;
    }
    piece.swap(next);
    count = next_count;
  }
}

int prepare_raw(Context& ctx, Step& step) {
  std::vector<std::string> words = ctx.args.positionals;
  std::optional<std::string> count_text = ctx.args.value("reply");
  // The earlier form, HEX COUNT with the bytes in one word: "10 04 01" 1 or 1b40 16. A first
  // word that holds several bytes cannot be the start of the newer form's byte list.
  if (!count_text && words.size() == 2 &&
      (words[0].find_first_of(" ,:\t") != std::string::npos || words[0].size() > 2)) {
    count_text = words[1];
    words.pop_back();
  }
  uint32_t wanted = 0;
  if (count_text) {
    auto count = parse_int(*count_text, 0, 1024);
    if (!count) return ctx.usage_error("the reply count must be from 0 to 1024: " + *count_text);
    wanted = static_cast<uint32_t>(*count);
  }
  const auto named = ctx.args.value("file");
  if (named) {
    const std::string file = ctx.file_path(*named);
    if (!words.empty()) return ctx.usage_error("give HEX or --file, not both");
    std::shared_ptr<std::istream> source;
    uint64_t total = 0;
    if (file == "-") {
      if (ctx.stdin_taken)
        return ctx.usage_error("standard input holds the job: --file - cannot read it");
      source = std::shared_ptr<std::istream>(ctx.env.in, [](std::istream*) {});
    } else {
      auto opened = std::make_shared<std::ifstream>();
      if (int status = ctx.open_file(file, *opened); status != kExitOk) return status;
      source = opened;
      std::error_code error;
      if (std::filesystem::is_regular_file(file, error)) {
        total = std::filesystem::file_size(file, error);
        if (error) total = 0;
      }
    }
    step = {Step::Needs::kOpen,
            [&ctx, source, wanted, total] { return send_raw(ctx, *source, wanted, total); }};
    return kExitOk;
  }
  if (words.empty()) return ctx.usage_error("missing arguments: HEX or --file FILE");
  std::string joined;
  for (const std::string& w : words) joined += w + " ";
  const auto command = parse_hex(joined);
  if (!command) {
    return ctx.usage_error(
        "HEX must be pairs of hex digits, e.g. \"10 04 01\" (the reply count "
        "is --reply N)");
  }
  step = {Step::Needs::kOpen, [&ctx, command = *command, wanted] {
            const std::string bytes(command.begin(), command.end());
            std::istringstream source(bytes);
            return send_raw(ctx, source, wanted, bytes.size());
          }};
  return kExitOk;
}

// ----------------------------------------------------------------------------------------
// card

int prepare_card(Context& ctx, Step& step) {
  const std::string wait_text = ctx.args.value("wait").value_or("30");
  const auto wait = parse_int(wait_text, 1, 600);
  if (!wait) return ctx.usage_error("wait must be seconds from 1 to 600: " + wait_text);
  // Returns read_card's status unchanged, so an interrupt keeps its own exit status, and nothing
  // of the card is printed unless the read succeeded. The --show flag is looked up when the step
  // runs, so ctx.args has to stay intact until then.
  step = {Step::Needs::kOpen, [&ctx, wait = static_cast<int>(*wait)] {
            CardOptions options;
            options.wait_seconds = wait;
            CardRead card;
            const int status = read_card(ctx.api, ctx.env, ctx.report, options, card);
            if (status != kExitOk) return status;
            for (const std::string& line : card_lines(card, ctx.args.has("show"))) {
              ctx.out() << line << "\n";
            }
            return kExitOk;
          }};
  return kExitOk;
}

// ----------------------------------------------------------------------------------------
// demo

int prepare_demo(Context& ctx, Step& step) {
  DemoOptions options;
  options.logo = ctx.args.value("logo").value_or(ctx.env.default_logo);
  options.sim_control = ctx.args.value("sim-control").value_or("");
  const std::string wait_text = ctx.args.value("wait").value_or("30");
  const auto wait = parse_int(wait_text, 1, 600);
  if (!wait) return ctx.usage_error("wait must be seconds from 1 to 600: " + wait_text);
  options.wait_seconds = static_cast<int>(*wait);
  if (!is_utf8(options.logo)) return ctx.usage_error("the logo file name is not valid UTF-8");
  step = {Step::Needs::kChecked,
          [&ctx, options] { return run_demo(ctx.api, ctx.env, ctx.report, options); }};
  return kExitOk;
}

// ----------------------------------------------------------------------------------------
// print: jobs

int prepare_print(Context& ctx, Step& step);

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
       prepare_status,
       true},
      {"text",
       "[options] TEXT... | -",
       "print a line of text",
       "Prints the words of TEXT joined by spaces, then a line feed (unless --no-newline).\n"
       "With - alone, prints standard input line by line as the lines come, each with its\n"
       "line feed (a line longer than 64 KiB in pieces as it comes). The text is UTF-8.\n"
       "Without --codepage or --code-table the library sends each run of the text in a code\n"
       "table that holds it, switching tables inside the line, so that letters beyond ASCII\n"
       "print as written; a long line in pieces prints as it would whole. With either, the\n"
       "text is converted into that one table ('zev codepages' lists the names).\n",
       {{"align", 'a', "WHERE", "left, center or right (default left)"},
        {"font-b", 'b', nullptr, "the smaller font B"},
        {"bold", 'e', nullptr, "emphasized"},
        {"underline", 'u', nullptr, "underlined"},
        {"reverse", 'r', nullptr, "white on black"},
        {"size", 's', "WxH", "character size, width and height from 1 to 8 (default 1x1)"},
        {"codepage", 'C', "NAME", "the code table of a code page, e.g. cp852 (zev codepages)"},
        {"code-table", 'c', "N", "code table sent with ESC t, 0 to 255, by its number"},
        {"intl", 'i', "N", "international character set sent with ESC R (default 0)"},
        {"no-newline", 'n', nullptr, "send no line feed after the text"}},
       1,
       SIZE_MAX,
       prepare_text,
       true},
      {"feed", "[options] N", "feed N lines (0 to 1000)", "", {}, 1, 1, prepare_feed, true},
      {"next",
       "[options]",
       "move the paper to the next print position (form feed)",
       "",
       {},
       0,
       0,
       prepare_next,
       true},
      {"image",
       "[options] FILE",
       "print a PNG, JPEG, GIF or BMP picture",
       "The library prints the picture, scaled to the width chosen (at most 384 dots), its\n"
       "greys made into dots by error diffusion; transparent parts print white. Its headers\n"
       "are checked before the printer is opened: a file that is missing or unreadable exits\n"
       "66, one of an unknown format, damaged or too large exits 65.\n",
       {{"width", 'w', "W", "full (384 dots), native (the picture's own) or dots (default full)"},
        {"align", 'a', "WHERE", "left, center or right (default left)"},
        {"dither", 'd', "HOW", "floyd-steinberg, atkinson or threshold (default floyd-steinberg)"},
        {"level", 'l', "PERCENT",
         "0 to 100, default 50; higher prints darker (the black threshold, or a shift of the "
         "greys)"}},
       1,
       1,
       prepare_image,
       true},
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
       prepare_barcode,
       true},
      {"raw",
       "[options] HEX... | --file FILE",
       "send bytes as they are and print reply bytes",
       "Sends the bytes of HEX (e.g. 1b 40, or \"10 04 01\") unchanged, or the bytes of a file\n"
       "(- for standard input) of any size, in pieces, in one open. With --reply N (up to\n"
       "1024) reads that many reply bytes after the last and prints them in hex; a short\n"
       "reply exits 1. The earlier form \"HEX\" COUNT still works. On a terminal standard\n"
       "error shows how many bytes of a file are sent.\n",
       {{"file", 'f', "FILE", "send the bytes of FILE, - for standard input"},
        {"reply", 'R', "N", "reply bytes to read and print, 0 to 1024 (default 0)"}},
       0,
       SIZE_MAX,
       prepare_raw,
       true},
      {"card",
       "[options]",
       "arm the card reader and print what of a swiped card may be shown",
       "Waits for a swipe with a countdown; Ctrl-C disarms the reader and exits 130.\n"
       "Prints the card number masked to its first six and last four digits, the holder's\n"
       "name and the expiry; the rest of the tracks only with --show.\n",
       {{"wait", 'W', "SECONDS", "how long to wait for a card, 1 to 600 (default 30)"},
        {"show", 0, nullptr, "print the tracks and the card number in full"}},
       0,
       0,
       prepare_card,
       true},
      {"print",
       "[options] [FILE | -]",
       "run a job file: several commands in one open",
       "Each line of the job (a file, or standard input) is a zev command with its options\n"
       "as on the command line, e.g. text --size 2x2 \"TOTAL 19.90\", barcode qr https://...,\n"
       "image logo.png, feed 3, raw 1d 56 00, card. A line whose first word is no command is\n"
       "printed as text, a blank line as an empty line; # starts a comment. Every line is\n"
       "checked before the printer is opened; a bad line stops the job with its number.\n"
       "The job stops at the first failure unless --keep-going. On a terminal standard error\n"
       "shows how many lines are done.\n",
       {{"keep-going", 'k', nullptr, "go on after a line that failed (exit 1 at the end)"}},
       0,
       1,
       prepare_print,
       false},
      {"codepages",
       "",
       "list the code tables text can print in",
       "The names that --codepage takes, their ESC t numbers and what they are for. Without\n"
       "--codepage the library chooses among them itself.\n",
       {},
       0,
       0,
       prepare_codepages,
       false},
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
       prepare_demo,
       false},
  };
  return table;
}

// Builds the full list that both the parser and the help use, with the command's own options
// first, so what is accepted and what is shown cannot drift apart.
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
    // Two spaces of indent and the name, padded to 13 characters. The longest name, codepages,
    // takes 11 of them; a name of more than 11 characters would be cut.
    name.resize(13, ' ');
    out << name << c.summary << "\n";
  }
  out << "\nCommon options:\n"
      << options_help(kCommonOptions) << options_help({&kVersionOption, 1})
      << "\nRun 'zev COMMAND --help' for a command's options. Exit status: 0 success, 1 the\n"
         "printer or library reported a failure, 2 a wrong command line or job line, 65 a\n"
         "picture of an unknown format or damaged, 66 a file missing or unreadable, 130\n"
         "interrupted.\n";
}

void print_command_help(const Command& c, std::ostream& out) {
  out << "Usage: zev " << c.name << " " << c.usage << "\n" << c.summary << ".\n";
  // Tests the first character, so an empty text prints no blank paragraph. The field must
  // therefore be an empty string and never null.
  if (*c.details) out << "\n" << c.details;
  out << "\nOptions:\n" << options_help(all_options(c));
}

// Matches whole names exactly and gives null for an unknown one. prepare_print also uses it to
// tell a job line that is a command from one that is plain text.
const Command* find_command(std::string_view name) {
  for (const Command& c : commands()) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// Checks the count of a command's arguments; kExitOk or the status of the error printed.
int check_count(const Context& ctx) {
  const size_t count = ctx.args.positionals.size();
  if (count < ctx.command.min_args || count > ctx.command.max_args) {
    return ctx.usage_error(count < ctx.command.min_args ? "missing arguments"
                                                        : "too many arguments");
  }
  return kExitOk;
}

// Runs a prepared step: opens the printer as far as it needs, runs it, closes.
int run_step(Context& ctx, const Step& step) {
  // The session closes the printer in its destructor, after step.run has returned. When open fails
  // it has already printed why, so only the status is left to give.
  Session session(ctx);
  if (!session.open(step.needs)) return kExitFailed;
  return step.run();
}

// ----------------------------------------------------------------------------------------
// print: jobs

// Reads the whole job from a file or standard input; kExitOk or the status of the error.
int read_job(Context& ctx, const std::string& source, std::string& job) {
  std::ifstream file;
  std::istream* in = ctx.env.in;
  if (source != "-") {
    if (int status = ctx.open_file(source, file); status != kExitOk) return status;
    in = &file;
  }
  std::vector<char> buffer(64 * 1024);
  // The last, partly filled read makes the stream fail but still leaves bytes to take, hence the
  // test of gcount. The read after it finds the stream failed, gets 0 bytes and ends the loop.
  while (in->read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in->gcount() > 0) {
    job.append(buffer.data(), static_cast<size_t>(in->gcount()));
    // Tested inside the loop, so that an input without end is refused soon after it passes the
    // limit.
    if (job.size() > kMaxJobBytes) {
      return ctx.file_error(source,
                            "the job is larger than " + std::to_string(kMaxJobBytes) + " bytes",
                            kExitBadInput);
    }
  }
  // Tells a real read error from the ordinary end of the input, which also ends the loop.
  if (in->bad()) return ctx.file_error(source, "cannot be read", kExitNoInput);
  return kExitOk;
}

// A job between its making ready and its end: its lines, their contexts, and its progress,
// through which the lines' messages and their card countdowns go.
struct JobRun {
  JobRun(const Context& ctx, size_t lines)
      : progress(ctx.err(), ctx.shows_progress(), ctx.env.now_ms, ctx.report.prefix(),
                 Progress::Unit::kLines, lines),
        env(ctx.env) {
    env.err = &progress.messages();
  }
  Progress progress;
  Environment env;
  std::vector<std::unique_ptr<Context>> contexts;
  std::vector<std::pair<size_t, Step>> steps;
};

int prepare_print(Context& ctx, Step& step) {
  const std::string source = ctx.args.positionals.empty() ? "-" : ctx.args.positionals[0];
  std::string job;
  if (int status = read_job(ctx, source, job); status != kExitOk) return status;
  std::string error;
  size_t error_line = 0;
  auto lines = parse_job(
      job, [](std::string_view word) { return find_command(word) != nullptr; }, error, error_line);
  if (!lines) {
    ctx.err() << ctx.report.prefix() << "line " << error_line << ": " << error << "\n";
    return kExitUsage;
  }

  // Relative file names in the lines of a job file are the job's neighbours.
  std::string base_dir;
  if (source != "-") {
    const size_t slash = source.rfind('/');
    base_dir = slash == std::string::npos ? "." : source.substr(0, std::max<size_t>(slash, 1));
  }
  // Every line is made ready first, with a context of its own that its step refers to. The
  // lines' messages go by the job's progress line, which they take away while they show.
  auto run = std::make_shared<JobRun>(ctx, lines->size());
  Step::Needs needs = Step::Needs::kNothing;
  for (const JobLine& line : *lines) {
    const Command* command = line.is_text ? find_command("text") : find_command(line.words[0]);
    const std::string where =
        ctx.report.where() + ": line " + std::to_string(line.number) + ": " + command->name;
    Context& lc = *run->contexts.emplace_back(std::make_unique<Context>(
        *command, ctx.api, run->env, Reporter(run->progress.messages(), where)));
    lc.port = ctx.port;
    lc.timeout = ctx.timeout;
    lc.stdin_taken = source == "-";
    lc.base_dir = base_dir;
    lc.in_job = true;
    if (!command->in_jobs) {
      lc.err() << lc.report.prefix() << "cannot be a line of a job\n";
      return kExitUsage;
    }
    if (line.is_text) {
      // The line as written, printed with the text command's defaults.
      lc.args.positionals = {line.text};
      lc.literal_text = true;
    } else {
      std::string parse_error;
      auto parsed = parse_options(std::span<const std::string>(line.words).subspan(1),
                                  all_options(*command), parse_error);
      if (!parsed) return lc.usage_error(parse_error);
      lc.args = std::move(*parsed);
      if (int status = check_count(lc); status != kExitOk) return status;
      for (const char* common : {"port", "timeout", "help"}) {
        if (lc.args.has(common)) {
          return lc.usage_error(std::string("--") + common +
                                " belongs on the zev print command line, for the whole job");
        }
      }
    }
    Step line_step;
    if (int status = command->prepare(lc, line_step); status != kExitOk) return status;
    needs = std::max(needs, line_step.needs);
    run->steps.emplace_back(line.number, std::move(line_step));
  }

  const bool keep_going = ctx.args.has("keep-going");
  step = {needs, [&ctx, run, keep_going] {
            std::ostream& err = run->progress.messages();
            int first_failure = kExitOk;
            size_t failed = 0;
            size_t done = 0;
            run->progress.start();
            for (const auto& [number, line_step] : run->steps) {
              const int status = line_step.run();
              run->progress.update(++done);
              if (status == kExitInterrupted || ctx.interrupted()) {
                err << ctx.report.prefix() << "interrupted at line " << number << "\n";
                return kExitInterrupted;
              }
              if (status == kExitOk) continue;
              ++failed;
              if (first_failure == kExitOk) first_failure = status;
              if (!keep_going) {
                err << ctx.report.prefix() << "stopped at line " << number << "\n";
                return status;
              }
            }
            run->progress.finish();
            if (failed) {
              err << ctx.report.prefix() << failed << " of " << run->steps.size()
                  << " lines failed\n";
            }
            return first_failure;
          }};
  return kExitOk;
}

}  // namespace

int run_tool(const std::vector<std::string>& args, Api& api, const Environment& env) {
  std::ostream& err = *env.err;
  // Common options may come before the command.
  std::string error;
  std::vector<std::string> rest;
  std::vector<OptionSpec> leading_options(std::begin(kCommonOptions), std::end(kCommonOptions));
  leading_options.push_back(kVersionOption);
  auto leading = parse_options(args, leading_options, error, true, &rest);
  if (!leading) {
    err << "zev: " << error << "\nTry 'zev --help'.\n";
    return kExitUsage;
  }
  if (leading->has("version")) {
    *env.out << "zev " << ZEV_VERSION << "\nlibzev " << env.library_version << "\n";
    return kExitOk;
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
  Context ctx(*command, api, env, Reporter(err, command->name));
  auto parsed =
      parse_options(std::span<const std::string>(rest).subspan(1), all_options(*command), error);
  if (!parsed) return ctx.usage_error(error);
  // The command's own options win over the same option given before the command.
  for (const auto& [name, value] : leading->values) parsed->values.emplace(name, value);
  parsed->flags.insert(leading->flags.begin(), leading->flags.end());
  ctx.args = std::move(*parsed);
  if (ctx.args.has("help")) {
    print_command_help(*command, *env.out);
    return kExitOk;
  }
  if (int status = check_count(ctx); status != kExitOk) return status;
  const std::string port = ctx.args.value("port").value_or(kDefaultPort);
  if (port.empty() || !is_utf8(port)) return ctx.usage_error("the port name is empty or not UTF-8");
  ctx.port = port;
  const std::string timeout_text =
      ctx.args.value("timeout").value_or(std::to_string(kDefaultTimeout));
  const auto timeout = parse_int(timeout_text, 0, 60000);
  if (!timeout)
    return ctx.usage_error("timeout must be milliseconds from 0 to 60000: " + timeout_text);
  ctx.timeout = static_cast<uint32_t>(*timeout);

  Step step;
  if (int status = command->prepare(ctx, step); status != kExitOk) return status;
  return run_step(ctx, step);
}

}  // namespace zev::cli
