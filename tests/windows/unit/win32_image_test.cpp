// SPDX-License-Identifier: MIT
// Images through the Windows Imaging Component: the kept PNG and JPEG decode whatever COM
// mode the calling thread is in, and COM is left on the thread as it was found.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <string>
#include <thread>

#include "platform/image.h"
#include "support/bmp_writer.h"
#include "support/image_files.h"

namespace zev::test {
namespace {

// Opens the kept image on a thread of its own, after `before` has set up COM there; says
// whether it opened at the expected size, and what a fresh CoInitializeEx returns after.
struct Outcome {
  bool opened = false;
  HRESULT after = E_FAIL;
};
Outcome open_on_thread(const std::string& path, int32_t width, int32_t height, DWORD before_mode,
                       bool init_before) {
  Outcome outcome;
  std::thread([&] {
    if (init_before) CoInitializeEx(nullptr, before_mode);
    OpenedImage image = read_whole_image(path);
    outcome.opened = image.image && image.status.fault == platform::ImageFault::kNone &&
                     image.image->bitmap().width() == width &&
                     image.image->bitmap().height() == height;
    image.image.reset();
    // S_FALSE: COM is still on the thread as set up before; S_OK: it was not, and is not.
    outcome.after = CoInitializeEx(nullptr, before_mode);
    if (SUCCEEDED(outcome.after)) CoUninitialize();
    if (init_before) CoUninitialize();
  }).join();
  return outcome;
}

TEST(Win32Image, KeptImagesDecodeInEveryComModeAndComIsLeftAsItWas) {
  TempDir dir;
  struct Image {
    const char* name;
    int32_t width, height;
  } images[] = {{"logo.png", 120, 60}, {"photo.jpg", 320, 240}};
  struct Mode {
    const char* name;
    bool init;
    DWORD mode;
    HRESULT after;
  } modes[] = {
      {"no COM", false, COINIT_MULTITHREADED, S_OK},
      {"multithreaded", true, COINIT_MULTITHREADED, S_FALSE},
      {"single-threaded apartment", true, COINIT_APARTMENTTHREADED, S_FALSE},
  };
  for (const Image& image : images) {
    const std::string path = dir.write(image.name, kept_image(image.name));
    for (const Mode& m : modes) {
      SCOPED_TRACE(std::string(image.name) + ", " + m.name);
      const Outcome outcome = open_on_thread(path, image.width, image.height, m.mode, m.init);
      EXPECT_TRUE(outcome.opened);
      EXPECT_EQ(outcome.after, m.after);
    }
  }
}

}  // namespace
}  // namespace zev::test
