// SPDX-License-Identifier: MIT
// Benchmark b: a standard receipt (logo, text, CODE128, QR Code) and the same receipt with a
// 4000 x 3000 photograph, printed through the virtual printer with its line throttled to
// 115200 bit/s (11520 bytes/s): the time from the first call until the printer has the
// last byte, against the time those bytes need on the wire. Also how soon the photograph's
// raster starts on an idle line, and what one PrintText costs on a line without a limit.
// Usage: receipt_bench [rounds]   (default 5; the files go to the temporary directory)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_printer.h"
#include "bench_support.h"
#include "zev.h"

namespace {

constexpr int kBytesPerSecond = 11520;

using zev::bench::now_ms;
using zev::bench::zev_text;
using zev::bench::ZevString;

// The receipt of `zev demo`, with the photograph first when one is given.
bool print_receipt(const ZevString& logo, const ZevString* photo) {
  bool ok = true;
  auto check = [&](int32_t result) { ok = ok && result == 0; };
  if (photo) check(PrintBitmap(photo->c_str(), -1, 0, 50));
  check(PrintBitmap(logo.c_str(), -2, 1, 50));
  check(PrintText(zev_text(u"ZEV MOBILE SHOP\n").c_str(), 1, 2, 0x11));
  check(PrintText(zev_text(u"12 Harbour Road, Testville\n\n").c_str(), 1, 0, 0));
  check(PrintText(zev_text(u"Espresso                    2.40\n"
                           u"Croissant                   1.80\n"
                           u"Orange juice 0.3 l          3.20\n"
                           u"Receipt paper, 5 rolls     12.50\n"
                           u"--------------------------------\n")
                      .c_str(),
                  0, 0, 0));
  check(PrintText(zev_text(u"TOTAL                      19.90\n\n").c_str(), 0, 2, 0x01));
  check(PrintBarcode("RCPT-2026-0001", 111, 60, 2, 1, 2));
  check(LineFeed(1));
  check(PrintBarcode("https://example.com/r/0001", 202, 0, 5, 1, 0));
  check(PrintText(zev_text(u"\nThank you\n").c_str(), 1, 0, 0));
  check(LineFeed(3));
  return ok;
}

// Follows what the printer receives until nothing more comes for 300 ms: the time the last
// byte came (negative when none came within 10 s), and the bytes received since `before`.
double last_byte_ms(zev::bench::BenchPrinter& printer, size_t before, size_t* count) {
  size_t seen = before;
  double last = -1, quiet_since = now_ms();
  while (now_ms() - quiet_since < (last < 0 ? 10000 : 300)) {
    const size_t now = printer.received_size();
    if (now != seen) seen = now, last = quiet_since = now_ms();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  *count = seen - before;
  return last;
}

struct Figures {
  size_t bytes = 0;
  std::vector<double> total_ms, calls_ms, floor_ms;
};

// Each round: the receipt on an idle line, then as many zero bytes in one DirectIO, which the
// printer ignores: the time those bytes take on this same line when sent with no pause.
bool measure(zev::bench::BenchPrinter& printer, const ZevString& logo, const ZevString* photo,
             int rounds, Figures& f) {
  for (int i = 0; i < rounds; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the line idle
    size_t before = printer.received_size();
    double start = now_ms();
    if (!print_receipt(logo, photo)) return false;
    f.calls_ms.push_back(now_ms() - start);
    const double last = last_byte_ms(printer, before, &f.bytes);
    if (last < 0) return false;
    f.total_ms.push_back(last - start);

    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<uint8_t> zeros(f.bytes, 0);
    before = printer.received_size();
    start = now_ms();
    if (DirectIO(zeros.data(), static_cast<uint32_t>(zeros.size()), nullptr, nullptr) != 0) {
      return false;
    }
    size_t count = 0;
    const double floor = last_byte_ms(printer, before, &count);
    if (floor < 0 || count != f.bytes) return false;
    f.floor_ms.push_back(floor - start);
  }
  return true;
}

// How long after PrintBitmap is called the printer has the prefix and the raster's head,
// on an idle throttled line.
double raster_start_ms(zev::bench::BenchPrinter& printer, const ZevString& photo) {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const size_t before = printer.received_size();
  const double start = now_ms();
  std::thread print([&] { PrintBitmap(photo.c_str(), -1, 0, 50); });
  double first = -1;
  while (first < 0 && now_ms() - start < 10000) {
    if (printer.received_size() >= before + 5 + 8) first = now_ms() - start;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  print.join();
  size_t count = 0;
  last_byte_ms(printer, before, &count);
  return first;
}

// The ratio of the last byte's time to the same bytes' time on the line without a pause.
double report(const char* name, const Figures& f) {
  const double nominal = static_cast<double>(f.bytes) * 1000 / kBytesPerSecond;
  const double total = zev::bench::median(f.total_ms), floor = zev::bench::median(f.floor_ms);
  std::printf("%-14s %6zu bytes: last byte at %7.1f ms (the calls returned at %6.1f ms)\n", name,
              f.bytes, total, zev::bench::median(f.calls_ms));
  std::printf("%-14s the same bytes sent at once: %7.1f ms (nominal wire time %7.1f ms)\n", "",
              floor, nominal);
  std::printf("%-14s %.3f x the time on the line (%.3f x the nominal wire time)\n", "",
              total / floor, total / nominal);
  return total / floor;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = zev::bench::count_argument(argc, argv, 5);
  zev::bench::report_start(
      "receipts through the virtual printer at 115200 bit/s: medians of %d rounds", rounds);
  const std::string logo_path = zev::bench::temp_path("logo.bmp");
  const std::string photo_path = zev::bench::temp_path("photo.bmp");
  if (!zev::bench::write_file(logo_path, zev::bench::logo_bmp(288, 96)) ||
      !zev::bench::write_file(photo_path, zev::bench::photo_bmp(4000, 3000, 24))) {
    std::fprintf(stderr, "cannot write the bitmaps\n");
    return 1;
  }
  const ZevString logo = zev_text(zev::bench::to_utf16(logo_path));
  const ZevString photo = zev_text(zev::bench::to_utf16(photo_path));

  zev::bench::BenchPrinter printer("ZEVBENCH");
  if (!printer.ok()) {
    std::fprintf(stderr, "%s\n", printer.error().c_str());
    return 1;
  }
  bool ok = PrinterOpen(printer.port(115200).c_str(), 1000) == 0;
  // One PrintText of one line, on the line before it is throttled: what the call itself costs
  // (its writes and the wait for the line), 20 times per round.
  std::vector<double> text_ms;
  const ZevString line = zev_text(u"ZEV MOBILE SHOP\n");
  for (int i = 0; i < 20 * rounds && ok; ++i) {
    text_ms.push_back(zev::bench::time_ms([&] { ok = PrintText(line.c_str(), 1, 2, 0x11) == 0; }));
  }
  ok = ok && printer.set_throttle(kBytesPerSecond);
  Figures plain, with_photo;
  double start = -1;
  if (ok) {
    ok = measure(printer, logo, nullptr, rounds, plain) &&
         measure(printer, logo, &photo, rounds, with_photo);
    start = raster_start_ms(printer, photo);
  }
  PrinterClose();
  std::remove(logo_path.c_str());
  std::remove(photo_path.c_str());
  if (!ok) {
    std::fprintf(stderr, "a print failed\n");
    return 1;
  }
  std::printf("PrintText of one line, the line not throttled: median %.1f us (%zu calls)\n",
              zev::bench::median(text_ms) * 1000, text_ms.size());
  report("receipt", plain);
  const double ratio = report("photo receipt", with_photo);
  std::printf("the photograph's prefix and raster head reach the printer %.1f ms after the call\n",
              start);
  std::printf("target: the photo receipt within 1.02 of its wire time: %s (%.3f)\n",
              zev::bench::verdict(ratio <= 1.02), ratio);
  zev::bench::report_end();
  return 0;
}
