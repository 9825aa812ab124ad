// The virtual printer's control commands: one line in, one answer line out. Used by the
// control socket, standard input and VirtualPrinter::control().
//
//   swipe [--track1 T] [--track2 T] [--track3 T] [--pieces N] [--gap MS]
//   swipe-enc [--header HEX] [--payload HEX | --payload-len N] [--pieces N] [--gap MS]
//   swipe-full TEXT [--pieces N] [--gap MS]       (0A is added when TEXT lacks it)
//   swipe-raw HEX [--pieces N] [--gap MS]
//   cover open|closed   paper end|near-end|ok   error on|off   battery D   battery-byte HEX
//   version old|v100|mid|new|TEXT   msr-type C|0xNN   msr-option N   track-setting N TEXT
//   silent|garble|short on|off [version|reader|option|track|status|battery|other|all ...]
//   delay MS   split N [GAP_MS]   throttle BITS_PER_SECOND   hangup
//   png PATH   state   armed   received   help   quit
// Words with spaces go in double or single quotes; a backslash escapes the next character.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zev::sim {

class VirtualPrinter;

// Splits a command line into words (quotes and backslash escapes as above); nullopt for an
// unterminated quote.
std::optional<std::vector<std::string>> split_command_line(const std::string& line);

// Carries out one command on the printer and returns its answer line.
std::string run_control_command(VirtualPrinter& printer, const std::string& line);

}  // namespace zev::sim
