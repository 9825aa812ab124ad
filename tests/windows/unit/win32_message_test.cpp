// SPDX-License-Identifier: MIT
// The card message on Windows: posted to every top-level window (a window of the test's own
// sees it, for a number that the system delivers between windows) as well as to the handler,
// and never under the number of a system message.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <vector>

#include "platform/platform.h"
#include "support/msr_support.h"

namespace zev::test {
namespace {

struct Received {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

// A hidden top-level window that records the messages in the application ranges and the
// system message used as a probe.
class RecordingWindow {
 public:
  static constexpr UINT kProbe = WM_USER - 1;  // a system message number nobody handles

  RecordingWindow() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &RecordingWindow::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"ZevMessageTestWindow";
    RegisterClassW(&window_class);
    window_ = CreateWindowExW(0, window_class.lpszClassName, L"zev test", WS_OVERLAPPEDWINDOW, 0, 0,
                              10, 10, nullptr, nullptr, window_class.hInstance, nullptr);
    received().clear();
  }
  ~RecordingWindow() {
    if (window_) DestroyWindow(window_);
  }
  HWND handle() const { return window_; }

  // Dispatches this thread's messages until one numbered message has come, for up to 5 s.
  bool pump_until(UINT message) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      for (const Received& r : received()) {
        if (r.message == message) return true;
      }
      Sleep(5);
    }
    return false;
  }

  static std::vector<Received>& received() {
    static std::vector<Received> messages;
    return messages;
  }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message >= WM_USER || message == kProbe) received().push_back({message, wparam, lparam});
    return DefWindowProcW(window, message, wparam, lparam);
  }

  HWND window_ = nullptr;
};

TEST(Win32Message, TheCardMessageReachesTopLevelWindowsAndTheHandler) {
  RecordingWindow window;
  ASSERT_NE(window.handle(), nullptr) << "no window (wine needs a graphics driver, null will do)";
  MessageRecorder handler;
  // A registered number: the system delivers its broadcast to every top-level window.
  const UINT message = RegisterWindowMessageW(L"zev-card-message-test");
  platform::post_message(message, 5, 10);
  ASSERT_TRUE(window.pump_until(message));
  const Received& posted = RecordingWindow::received().front();
  EXPECT_EQ(posted.wparam, 5u);
  EXPECT_EQ(posted.lparam, 10);
  ASSERT_EQ(handler.messages().size(), 1u);
  EXPECT_EQ(handler.messages()[0].message, message);
  EXPECT_EQ(handler.messages()[0].wparam, 5u);
}

TEST(Win32Message, ASystemMessageNumberIsNotBroadcast) {
  RecordingWindow window;
  ASSERT_NE(window.handle(), nullptr);
  MessageRecorder handler;
  const UINT marker = RegisterWindowMessageW(L"zev-card-message-marker");
  platform::post_message(RecordingWindow::kProbe, 1, 10);
  platform::post_message(marker, 2, 10);  // posted after the probe: it comes after it
  ASSERT_TRUE(window.pump_until(marker));
  for (const Received& r : RecordingWindow::received())
    EXPECT_NE(r.message, RecordingWindow::kProbe);
  EXPECT_EQ(handler.messages().size(), 2u) << "the handler gets both";
}

}  // namespace
}  // namespace zev::test
