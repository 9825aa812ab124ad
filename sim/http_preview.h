// SPDX-License-Identifier: MIT
// The live preview of the virtual printer: a small HTTP server that shows every page drawn so
// far and the one being drawn, each beside its decoded log, kept up to date by server-sent
// events, with buttons for the status a tester changes most and a test swipe.
#pragma once

#include <memory>
#include <string>

namespace zev::sim {

class VirtualPrinter;

class HttpPreview {
 public:
  // The address served when --http comes without one.
  static constexpr const char* kDefaultAddress = "127.0.0.1:8100";

  // Serves `printer` on "HOST:PORT" (port 0: any free port) from a thread of its own. Only a
  // loopback address is taken unless `any_host`. Throws std::runtime_error for a bad or
  // refused address, or when binding fails.
  HttpPreview(VirtualPrinter& printer, const std::string& address, bool any_host);
  ~HttpPreview();
  HttpPreview(const HttpPreview&) = delete;
  HttpPreview& operator=(const HttpPreview&) = delete;

  // The address bound, with the port chosen ("127.0.0.1:8100").
  const std::string& address() const;
  int port() const;
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The page the preview serves: HTML with its style and script inline, nothing from elsewhere.
extern const char kPreviewPage[];

}  // namespace zev::sim
