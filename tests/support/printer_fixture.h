// SPDX-License-Identifier: MIT
// A printer object over a scripted port on a fake clock, ready as after a good open, with the
// facts its handshake would have learnt.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "printer/printer.h"
#include "support/fake_clock.h"
#include "support/scripted_port.h"

namespace zev::test {

// A printer over the port, as after a good open that learnt facts: ready.
inline std::unique_ptr<Printer> printer_on(std::shared_ptr<platform::Port> port,
                                           const PrinterFacts& facts, uint32_t timeout_ms = 1000,
                                           Printer::Kind kind = Printer::Kind::kDefault) {
  return std::make_unique<Printer>(std::make_unique<Link>(std::move(port), timeout_ms), facts,
                                   kind);
}

class PrinterFixture : public ::testing::Test {
 protected:
  PrinterFixture() { reopen(); }

  // A new printer over the port in use, with the facts as they stand now. What the test set
  // on the old one (its state, text settings and card message) carries over, as it does when
  // only the port under a printer changes.
  void reopen(uint32_t timeout_ms = 1000) {
    std::unique_ptr<Printer> old = std::move(printer);
    printer = printer_on(port, facts, timeout_ms);
    if (!old) return;
    printer->status().set_state(old->state());
    printer->printing().set_code_table(old->printing().code_table());
    printer->printing().set_international_set(old->printing().international_set());
    printer->set_message_mode(old->message_mode());
    printer->set_message_number(old->message_number());
  }
  // A new port, and a new printer over it.
  void use_port(std::shared_ptr<ScriptedPort> fresh, uint32_t timeout_ms = 1000) {
    port = std::move(fresh);
    reopen(timeout_ms);
  }

  FakeClock clock;
  PrinterFacts facts;
  std::shared_ptr<ScriptedPort> port = std::make_shared<ScriptedPort>();
  std::unique_ptr<Printer> printer;
};

}  // namespace zev::test
