// SPDX-License-Identifier: MIT
// The virtual printer's PNG files: made for the owner only, never written through a link,
// into a FIFO or a device, whatever was planted at the file or its temporary name; and the
// program refuses such a --png at start and ends on SIGTERM whatever it is doing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "sim/tests/host_link.h"
#include "sim/tests/program.h"

#if defined(ZEV_HAVE_PAPER)
#include "png_paper.h"

namespace zev::sim {
namespace {

using host::Bytes;
using host::HostLink;
using std::chrono::milliseconds;
using ::testing::HasSubstr;

// A fresh folder of its own for each test, removed with what it holds.
struct Folder {
  std::string path;
  Folder() {
    path = ::testing::TempDir() + "/zev_sim_png_XXXXXX";
    if (mkdtemp(path.data()) == nullptr) path.clear();
  }
  ~Folder() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void make_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

bool is_png(const std::string& path) { return contents(path).rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(PngFile, NeverWritesThroughWhatWasPlantedAtTheFileOrItsTemporaryName) {
  struct Planted {
    const char* why;
    std::function<void(const Folder&)> plant;  // puts something at receipt.png or beside it
    bool written;                              // a PNG is at receipt.png afterwards
  };
  const Planted cases[] = {
      {"a link at the temporary name: its target is kept, the PNG written",
       [](const Folder& d) { symlink((d / "secret").c_str(), (d / "receipt.png.part").c_str()); },
       true},
      {"a leftover temporary file is replaced",
       [](const Folder& d) { make_file(d / "receipt.png.part", "half a picture"); }, true},
      {"an older picture is replaced",
       [](const Folder& d) { make_file(d / "receipt.png", "old picture"); }, true},
      {"a link at the file: left as it is",
       [](const Folder& d) { symlink((d / "secret").c_str(), (d / "receipt.png").c_str()); },
       false},
      {"a FIFO at the file: refused without blocking",
       [](const Folder& d) { mkfifo((d / "receipt.png").c_str(), 0600); }, false},
  };
  for (const Planted& c : cases) {
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    make_file(dir / "secret", "keep me");
    chmod((dir / "secret").c_str(), 0600);
    c.plant(dir);
    std::vector<std::string> notes;
    PngPaper paper([&](const std::string& n) { notes.push_back(n); });
    paper.text(U"receipt", {});
    paper.line_feed(Align::kLeft);
    const mode_t old_umask = umask(0);
    const bool ok = paper.write_png(dir / "receipt.png");
    umask(old_umask);
    EXPECT_EQ(ok, c.written) << c.why;
    EXPECT_EQ(contents(dir / "secret"), "keep me") << c.why;
    if (c.written) {
      EXPECT_TRUE(is_png(dir / "receipt.png")) << c.why;
      EXPECT_EQ(mode_of(dir / "receipt.png") & 07777, 0600u) << c.why << ", whatever the umask";
      EXPECT_EQ(mode_of(dir / "receipt.png.part"), 0u) << c.why << ": nothing left beside it";
    } else {
      EXPECT_FALSE(S_ISREG(mode_of(dir / "receipt.png"))) << c.why;
      ASSERT_EQ(notes.size(), 1u) << c.why;
      EXPECT_THAT(notes[0], HasSubstr("receipt.png")) << c.why;
    }
  }
}

#if defined(ZEV_VIRTUAL_PRINTER_EXE)
using test::Program;

std::string drain(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

TEST(PngProgram, RefusesALinkAFifoOrADeviceAtStart) {
  Folder dir;
  make_file(dir / "secret", "keep me");
  ASSERT_EQ(symlink((dir / "secret").c_str(), (dir / "link.png").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
  for (const std::string& bad : {dir / "link.png", dir / "fifo.png", std::string("/dev/null")}) {
    Program program({"--png", bad}, Program::Setup{false, true});
    const int status = program.stop(0, milliseconds(3000));
    EXPECT_EQ(status, 2) << bad;
    if (status != -1) {
      EXPECT_THAT(drain(program.err), HasSubstr("--png " + bad)) << bad;
    }
  }
  EXPECT_EQ(contents(dir / "secret"), "keep me");
}

TEST(PngProgram, PagesAreForTheOwnerAndAFifoPlantedLaterNeitherBlocksNorKeepsItFromEnding) {
  Folder dir;
  Program program({"--link", dir / "COM4", "--png", dir / "page-%d.png"},
                  Program::Setup{false, false, 0});
  ASSERT_EQ(program.line(), "ZEV_PORT_COM4=" + (dir / "COM4"));
  ASSERT_EQ(mkfifo((dir / "page-2.png").c_str(), 0600), 0);
  HostLink host(dir / "COM4");
  // Page 1 cut and written, page 2 cut onto the FIFO, page 3 in progress.
  ASSERT_TRUE(host.send({'o',  'n',  'e', 0x0A, 0x1D, 0x56, 0x00, 't',  'w',  'o',  0x0A, 0x1D,
                         0x56, 0x00, 't', 'h',  'r',  'e',  'e',  0x0A, 0x10, 0x04, 0x01}));
  ASSERT_EQ(host.receive(1, host::kReply).size(), 1u) << "the printer has read it all";
  EXPECT_EQ(program.stop(SIGTERM), 0);
  for (const char* page : {"page-1.png", "page-3.png"}) {
    EXPECT_TRUE(is_png(dir / page)) << page;
    EXPECT_EQ(mode_of(dir / page) & 07777, 0600u) << page << ", with the umask 0";
  }
  EXPECT_TRUE(S_ISFIFO(mode_of(dir / "page-2.png")));
}

TEST(PngProgram, SigtermEndsItWhileItsLogIsStuckOnAFullPipe) {
  Folder dir;
  Program program({"--link", dir / "COM5", "--log", "-"}, Program::Setup{false, true});
  ASSERT_EQ(program.line(), "ZEV_PORT_COM5=" + (dir / "COM5"));
  HostLink host(dir / "COM5");
  // Far more log than the pipe holds, none of it read: the printer's thread stops in a write.
  Bytes lines;
  for (int i = 0; i < 4000; ++i)
    for (char c : "line " + std::to_string(i) + "\n") lines.push_back(static_cast<uint8_t>(c));
  host.send(lines);
  std::this_thread::sleep_for(milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(program.stop(SIGTERM, milliseconds(10000)), -1) << "SIGTERM did not end it";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_NE(access((dir / "COM5").c_str(), F_OK), 0) << "the link is removed all the same";
}
#endif

}  // namespace
}  // namespace zev::sim
#endif
