// SPDX-License-Identifier: MIT
// A scripted port that answers like a ready printer (firmware V1.00, reader 'A', battery 7),
// and a card swipe through its armed reader: for tests that go through the exports.
#pragma once

#include <memory>
#include <string>

#include "interface/frame.h"
#include "support/msr_support.h"
#include "support/scripted_port.h"

namespace zev::test {

// Every rule repeats, so the port answers any number of handshakes and status checks.
inline std::shared_ptr<ScriptedPort> answering_port() {
  auto port = std::make_shared<ScriptedPort>();
  port->on_write(hex("1D 49 41"), {text_bytes(std::string("_VER V1.00\0", 11))}, 0, true);
  port->on_write(hex("1B 4D 49"), {hex("37 80 41 00")}, 0, true);
  port->on_write(hex("10 04 02"), {hex("12")}, 0, true);              // off-line status: ready
  port->on_write(hex("10 04 04"), {hex("12")}, 0, true);              // paper sensor: paper
  port->on_write(hex("1D 49 62 00"), {hex("00 00 37 00")}, 0, true);  // battery digit 7
  return port;
}

// A plain card packet with all three test tracks.
inline Bytes card_packet() {
  return text_bytes(
      "\x02"
      "Fwxyz" +
      kTrack1 + "\x1C" + kTrack2 + "\x1C" + kTrack3 + "\x03\n");
}

// Swipes a card through the armed reader of a printer (the default printer when none is
// given) and waits (real time, bounded) for the worker to store it and end.
inline bool swipe(ScriptedPort& port, Printer* printer = nullptr) {
  port.feed(card_packet());
  return eventually([printer] {
    Printer* p = printer ? printer : default_printer();
    if (!p) return false;
    CardReader& reader = p->card_reader();
    return !reader.has_worker() || reader.worker_finished();
  });
}

}  // namespace zev::test
