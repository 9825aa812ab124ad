// SPDX-License-Identifier: MIT
// The seam between the library and the operating system: port, clock, event, worker
// thread, text conversion, trace and card message. It knows nothing of printers.
// Tests replace the port opener and the clock at run time.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace zev::platform {

// ---------------------------------------------------------------------------------------
// Port

// Serial line settings of a serial-configured port.
struct LineSettings {
  uint32_t baud_rate = 57600;
  uint8_t byte_size = 8;
  uint8_t parity = 0;     // 0 none
  uint8_t stop_bits = 0;  // 0 one stop bit
  bool cts_flow = true;   // output waits for CTS, RTS handshake
  bool dsr_flow = true;   // output waits for DSR, DTR handshake (as far as the system offers)
};

// Read and write time-outs in milliseconds.
struct Timeouts {
  uint32_t read_interval = 0;          // longest gap between two bytes of one read
  uint32_t read_total_multiplier = 0;  // per wanted byte
  uint32_t read_total_constant = 0;    // plus this
  uint32_t write_total_multiplier = 0;
  uint32_t write_total_constant = 0;
};

// The time-outs of a port the library does not configure: bounded reads and writes, as a
// serial line with the default one-second time-out would have; a read without any time-out
// could otherwise wait forever.
constexpr Timeouts kUnconfiguredTimeouts{100, 100, 500, 100000, 100000};

// An open port. All calls block the calling thread; cancel() may be called from another
// thread than the one that reads, writes or pauses (the card reader's worker reads while the
// owner cancels, a close ends a call of another thread).
class Port {
 public:
  virtual ~Port() = default;
  // Reads the current line settings; false when the device is not a serial line.
  virtual bool read_settings() = 0;
  virtual bool apply_settings(const LineSettings& settings) = 0;
  virtual bool apply_timeouts(const Timeouts& timeouts) = 0;
  // Discards everything queued in both directions.
  virtual void purge() = 0;
  // Discards the bytes that have arrived and were not read yet; output stays queued.
  virtual void discard_input() = 0;
  // Writes up to count bytes; returns how many the port took (0 when the write failed). A
  // write that waits for the line (flow control) ends at cancel() with what it took so far.
  // The bytes may still wait in the port's output queue: drain() waits for the line to take
  // them.
  virtual size_t write(const uint8_t* data, size_t count) = 0;
  // Waits until the line has taken every byte written so far (a serial line has sent them),
  // for at most the write time-out of the bytes queued when it starts (multiplier per byte
  // plus constant), measured on the monotonic clock so that signals do not stretch it.
  // Returns how many bytes are still queued: 0 once the line has taken them all (at once for
  // a device without an output queue to wait on), the count left when the time ran out, and
  // SIZE_MAX when the device failed, as none of them can then be counted on. cancel() ends
  // the wait with the count still queued.
  virtual size_t drain() = 0;
  // One read attempt into buffer, at most count bytes, waiting as the time-outs say;
  // returns how many came (0 when none came or the port failed).
  virtual size_t read(uint8_t* buffer, size_t count) = 0;
  // A pause of the protocol: waits ms milliseconds, and less when cancel() comes first, on
  // the same wake-up that ends a read. Returns false when it was cut short (or the port was
  // cancelled already).
  virtual bool pause(uint32_t ms) = 0;
  // Makes a pending read, write, drain or pause return at once, and every later one too,
  // until resume(): the owner cancels to stop a worker waiting on the port, joins it, then
  // resumes.
  virtual void cancel() = 0;
  virtual void resume() = 0;
  // The system's error code of the last write or read that failed (errno, or GetLastError on
  // Windows); 0 when none failed or the port has none to tell.
  virtual int last_error() const { return 0; }
};

// Why a device did not open.
enum class OpenProblem {
  kNone,
  kNoName,          // the descriptor names no device
  kMissing,         // nothing at the path
  kNoPermission,    // the process may not read and write it
  kNotADevice,      // a file, a directory, a pipe: not a character device
  kNotASerialLine,  // a character device that is no serial line (the null device, a console)
  kBusy,            // open elsewhere: in this process or in another one
  kFailed,          // the system refused it for another reason
};

struct OpenFailure {
  OpenProblem problem = OpenProblem::kNone;
  int system_error = 0;  // errno, or GetLastError on Windows; 0 when there is none
  std::string what;      // what is there instead ("a regular file"), or who holds it
};

// Opens the device named by a port descriptor's device name (with its colon, e.g. "COM1:").
// serial says whether the name belongs to a serial-line family; the opener only resolves
// and opens, configuration is the caller's. Returns null when the device does not open, and
// then says why in *failure when it is given.
using PortOpener = std::function<std::shared_ptr<Port>(const std::u16string& name, bool serial,
                                                       OpenFailure* failure)>;

std::shared_ptr<Port> open_port(const std::u16string& name, bool serial,
                                OpenFailure* failure = nullptr);
// Replaces the opener (tests); an empty function restores the operating system's.
void set_port_opener(PortOpener opener);

// The device path a device name (with its colon) opens, as UTF-8; empty when it names none.
// The rule is the system's own: ZEV_PORT_<NAME> when set, then the system's names.
std::string port_device_path(const std::u16string& name);
// One text for every name of one device (two paths of one serial device give the same), so
// that a device open once is known under any of its names; the path itself where the system
// tells nothing more.
std::string device_key(const std::string& path);
// The system's words for an error code of last_error() or OpenFailure.
std::string system_error_text(int error);
// Advice in the system's own terms, for a failure's message: where the system lists its
// serial devices, and how a user gets leave to open a device.
std::string device_list_hint();
std::string permission_hint(const std::string& path);

// ---------------------------------------------------------------------------------------
// Clock

// Milliseconds on a monotonic clock, and pauses. Tests install a fake clock whose time
// moves only when somebody sleeps or waits, so long protocol waits cost no real time.
class Clock {
 public:
  virtual ~Clock() = default;
  // Tick count in milliseconds; wraps like a 32-bit tick counter.
  virtual uint32_t now_ms() = 0;
  virtual void sleep_ms(uint32_t ms) = 0;
  // Waits on cv until ready() holds or ms pass on this clock; returns ready().
  virtual bool wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                        uint32_t ms, const std::function<bool()>& ready) = 0;
};

Clock& clock();
// Installs a clock (tests); null restores the real monotonic clock.
void set_clock(Clock* clock);

inline uint32_t tick_count() { return clock().now_ms(); }
inline void sleep_ms(uint32_t ms) { clock().sleep_ms(ms); }

// ---------------------------------------------------------------------------------------
// Event and worker thread

// A manual-reset event: once set it stays set.
class Event {
 public:
  void set();
  bool is_set();
  // Waits up to ms on the process clock; true when the event is set.
  bool wait_ms(uint32_t ms);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

// A worker thread whose end can be waited for with a time limit. The thread is never
// killed: the owner makes it stop (for instance by cancelling the port read it blocks in)
// and then joins it. Destruction joins.
class Thread {
 public:
  explicit Thread(std::function<void()> body);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Waits up to ms for the body to return; true when it has.
  bool wait_ms(uint32_t ms);
  bool finished();
  void join();

 private:
  Event done_;
  std::thread thread_;
};

// A thread kept for work handed to it one task at a time (a second thread's share of a long
// computation), started with the first task and ended when the helper is destroyed. Starting
// a thread can take the system far longer than waking one, so one is kept rather than
// started for each task.
class HelperThread {
 public:
  HelperThread() = default;
  // Waits for a task in progress, then ends the thread.
  ~HelperThread();
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;
  // Hands the thread a task, once the one before has returned; false when no thread can be
  // had, and the caller then does the work itself.
  bool start(std::function<void()> task);
  // Waits until the task handed over last has returned.
  void wait();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> task_;
  bool busy_ = false;  // a task handed over has not returned yet
  bool ending_ = false;
  std::thread thread_;
};

// ---------------------------------------------------------------------------------------
// Text conversion

// An ESC/POS code table (the ESC t byte) and the code page it draws: the iconv name, the
// Windows code page number (0 where Windows has none) and the printer's own name.
struct CodePage {
  uint8_t table;
  const char* iconv_name;
  uint16_t windows_code_page;
  const char* printer_name;
};

// The code tables that have a code page the system can convert to, in table order.
std::span<const CodePage> code_pages();
// The code page of a code table; null for a table without one (Katakana, Thai, user-defined).
const CodePage* code_page_for_table(uint8_t table);
// Where printers hold a character at another place than the system's code page has it (or
// hold one it lacks), the byte the printer draws it with in that table; -1 otherwise.
int printer_byte_for(uint8_t table, char32_t code_point);

// What a lone surrogate reads as: a character no code table holds.
constexpr char32_t kNoCharacter = 0xFFFD;
// The code point at text[i] of n UTF-16 code units (a surrogate pair read whole), moving i
// past it; a lone surrogate reads as kNoCharacter.
char32_t next_code_point(const char16_t* text, size_t n, size_t& i);

// A character a code table draws beyond ASCII, and the byte it is drawn with.
struct TableCharacter {
  char32_t code_point;
  uint8_t byte;
};
// The characters beyond ASCII that a code table draws, sorted by code point: what its code page
// holds at the bytes 80 to FF hex as the system converts it, with the printer's own places
// (printer_byte_for) over it; no C1 control. Empty for a table without a code page. Built once,
// the same for every thread.
std::span<const TableCharacter> table_characters(uint8_t table);
// The byte a code table draws a character with: ASCII as itself in every table, the rest as
// table_characters gives it; -1 when the table does not hold the character.
int table_byte(uint8_t table, char32_t code_point);

// Each system's converter: what a code page has at the bytes 80 to FF hex, indexed from 80:
// the character a byte stands for alone when the character converts back to that byte alone,
// else 0. All 0 when the system has no such code page.
using UpperHalf = std::array<char32_t, 128>;
UpperHalf system_upper_half(const CodePage& page);
// The upper halves of the code pages Windows lacks (PC851, PC1125, KZ1048), as iconv has them,
// 0 where a byte stands for nothing; null for any other table.
const char16_t* built_in_upper_half(uint8_t table);

// What a conversion did.
struct Conversion {
  size_t count = 0;  // bytes written
  // True when the code page is one the system cannot convert to (an unknown ZEV_CODEPAGE
  // name): nothing is written and count is 0. The caller sends nothing.
  bool unknown_code_page = false;
  std::string code_page;  // the code page used or tried, for the trace
};

// Converts n UTF-16 code units of text (no terminator needed) for printing with code table
// `table`, writing at most capacity bytes to out.
//
// The code page is the one ZEV_CODEPAGE names when it is set and not empty (read at each
// call). Otherwise, on POSIX, it is the code page of the code table (code_page_for_table),
// and ASCII for a table without one; on Windows it is the system's ANSI code page (CP_ACP).
// ZEV_CODEPAGE=table (in any case) converts by the code table on every system: on POSIX as
// when it is unset, on Windows as table_to_multibyte does.
//
// Every character the code page lacks, and every lone surrogate, becomes one '?'; a
// surrogate pair is one character. When the output fills up the conversion stops at a
// character boundary. An empty text converts to nothing but still reports an unknown code
// page. A null out, or a null text with n above 0, converts nothing (count 0).
Conversion wide_to_multibyte(const char16_t* text, size_t n, uint8_t table, uint8_t* out,
                             size_t capacity);

// Converts n UTF-16 code units of text by the code table alone (table_byte), whatever
// ZEV_CODEPAGE says and on every system alike; what the table lacks, and a lone surrogate,
// becomes one '?'. Stops at a character when the output is full.
Conversion table_to_multibyte(const char16_t* text, size_t n, uint8_t table, uint8_t* out,
                              size_t capacity);

// ---------------------------------------------------------------------------------------
// Memory

// Zeroes memory in a way the compiler may not drop as a dead store: for buffers that held
// card data.
void wipe(void* data, size_t size);

// ---------------------------------------------------------------------------------------
// Trace and card message

// The trace function: discards by default; ZEV_TRACE=stderr or ZEV_TRACE=<path> turns it
// on. Card track data is never passed to it, only lengths.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

using MessageHandler = void (*)(uint32_t message, uintptr_t wparam, intptr_t lparam, void* context);
// Registers the handler (null: none). Once it returns, the handler it replaced is no longer
// running and is never called again.
void set_message_handler(MessageHandler handler, void* context);
// Delivers the card message: on Windows posted to all top-level windows, and everywhere to
// the registered handler on the calling thread (dropped when none is registered).
void post_message(uint32_t message, uintptr_t wparam, intptr_t lparam);
// The window part alone: on Windows posted to all top-level windows, elsewhere nothing.
void broadcast_message(uint32_t message, uintptr_t wparam, intptr_t lparam);
// True on a thread while it runs the card-message handler.
bool in_message_handler();

}  // namespace zev::platform
