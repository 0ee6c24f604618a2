// The web page end to end, in headless Chromium and Firefox ESR
// (web/e2e/page_test.cjs): every file the page hands back, as a download or
// through a file handle, wherever the program wrote it, is what this
// program writes for the same customization; a write that failed handed
// back nothing; a damaged image gets the command line's reason.
// scripts/web --test runs it with KANATUNE_PAGE_DIR naming the built page,
// KANATUNE_PAGE_DIST the page in one file and KANATUNE_PAGE_OUTPUT the
// folder that keeps the screenshots.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "custom/custom_data.h"
#include "sysfile/driver_writer.h"
#include "testing/data_files.h"
#include "testing/disk_images.h"
#include "testing/run_program.h"
#include "testing/synthetic_driver.h"
#include "testing/x_display.h"

namespace {

// The text rows of a screen picture (testing/screen_picture.h): a
// terminal that draws the East Asian Ambiguous wide, as the page's does,
// holds them as they are.
std::string terminal_rows(const std::string& picture) {
  std::string rows;
  size_t at = picture.find("text\n") + 5;
  for (int r = 0; r < 24; ++r) {
    const size_t end = picture.find("|\n", at);
    rows += picture.substr(at + 1, end - at - 1) + "\n";
    at = end + 2;
  }
  return rows;
}

// The rows xterm.js's buffer held, less the blanks at their ends.
std::string trimmed_rows(const std::string& screen, int count) {
  std::string rows;
  size_t at = 0;
  for (int r = 0; r < count; ++r) {
    const size_t end = screen.find('\n', at);
    std::string row = screen.substr(at, end - at);
    row.erase(row.find_last_not_of(' ') + 1);
    rows += row + "\n";
    at = end + 1;
  }
  return rows;
}

constexpr int kDos50 = 3;
constexpr KeyCode CTRL_D = MOD_CTRL | 37;

TEST(WebPage, WritesWhatTheNativeProgramWritesAndNothingAfterAFailure) {
  const char* page = std::getenv("KANATUNE_PAGE_DIR");
  const char* output = std::getenv("KANATUNE_PAGE_OUTPUT");
  if (!page || !*page || !output || !*output) GTEST_SKIP() << "KANATUNE_PAGE_DIR names no built page";
  TempDir work;
  work.make_dir("in");
  work.make_dir("native");
  // A driver that holds the defaults, so that the picker's keys find the
  // places they find in the terminal's tests.
  reset_defaults();
  work.write("in/NECAIK1.DRV", synthetic_driver(kDos50));
  ASSERT_EQ(store_driver_data(work.file("in/NECAIK1.DRV").c_str(), kDos50), DRIVER_OK);
  work.write("in/OLD.DAT", data_test::example_file("an old note\n"));

  // What this program writes with CTRL+D on function 22.
  custom_data.keys[22] = CTRL_D;
  work.write("native/NECAIK1.DRV", work.read("in/NECAIK1.DRV"));
  ASSERT_EQ(store_driver_data(work.file("native/NECAIK1.DRV").c_str(), kDos50), DRIVER_OK);
  reset_defaults();
  ASSERT_EQ(run_kanatune({"convert", "NECAIK1.DRV", "MY.DAT"}, work.file("native")).status, 0);
  // A hard-disk image holding two copies of the driver of the defaults, of
  // which its CONFIG.SYS loads the second, and that image as this program
  // patches it with CTRL+D.
  make_test_hdi(work.file("in/DISK.HDI"), {{"DOS/NECAIK1.DRV", work.read("in/NECAIK1.DRV")},
                                           {"KT/NECAIK1.DRV", work.read("in/NECAIK1.DRV")},
                                           {"CONFIG.SYS", "FILES=20\r\nDEVICE=\\KT\\NECAIK1.DRV\r\n"}});
  work.write("native/DISK.HDI", work.read("in/DISK.HDI"));
  ASSERT_EQ(run_kanatune({"convert", "NECAIK1.DRV", "DISK.HDI"}, work.file("native")).status, 0);

  // An image of a name longer than the prompt holds; the data file of the
  // defaults.
  const std::string long_name = "PC98_DOS62_BACKUP_DISK_FOR_MY_EMULATOR_2024_01_15_FINAL_COPY.HDI";
  work.write("in/" + long_name, work.read("in/DISK.HDI"));
  work.write("native/DEFAULTS.DRV", work.read("in/NECAIK1.DRV"));
  ASSERT_EQ(run_kanatune({"convert", "DEFAULTS.DRV", "DEFAULTS.DAT"}, work.file("native")).status, 0);
  const char* dist = std::getenv("KANATUNE_PAGE_DIST");
  // An image cut short, and why the command line says it cannot be read.
  work.write("in/BAD.HDI", work.read("in/DISK.HDI").substr(0, 8192));
  ProgramOptions english;
  english.dir = work.file("in");
  english.env = {"LANG=C"};
  const ProgramResult damaged = run_kanatune({"show", "BAD.HDI"}, english);
  ASSERT_NE(damaged.status, 0);
  const std::string reason = damaged.err.substr(damaged.err.rfind(": ") + 2, damaged.err.size() - damaged.err.rfind(": ") - 3);

  std::error_code ignored;
  std::filesystem::remove_all(output, ignored);
  // Chromium and Firefox ESR, each with a folder of its own.
  for (const std::string browser : {"chromium", "firefox"}) {
    SCOPED_TRACE(browser);
    const std::string out = std::string(output) + "/" + browser;
    std::filesystem::create_directories(out);
    // Firefox has WebGL only in a window: on a virtual display where there
    // is one, else headless without it (the page test says so).
    std::unique_ptr<XDisplay> display;
    std::string windowed;
    if (browser == "firefox") {
      display = std::make_unique<XDisplay>();
      if (display->started()) {
        windowed = "DISPLAY=" + display->name() + " KANATUNE_PAGE_WINDOWED=1 ";
      } else {
        std::printf("firefox: headless, for %s\n", display->why_not().c_str());
      }
    }
    const std::string command = windowed + "KANATUNE_PAGE_BROWSER=" + browser + " node " + KANATUNE_SOURCE_DIR +
                                "/web/e2e/page_test.cjs '" + page +
                                "' '" + work.file("in/NECAIK1.DRV") + "' '" + work.file("in/OLD.DAT") + "' '" +
                                out + "' '" + work.file("in/DISK.HDI") + "' '" + work.file("in/" + long_name) + "' '" +
                                (dist ? dist : "") + "' '" + work.file("in/BAD.HDI") + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the page test failed (its standard error says where)";

    // The title screen as the terminal's tests see it.
    EXPECT_EQ(trimmed_rows(read_file(out + "/title.screen"), 24),
              terminal_rows(read_file(std::string(KANATUNE_SOURCE_DIR) + "/app/testdata/menu.screen")));
    EXPECT_EQ(first_difference(read_file(out + "/NECAIK1.DRV"), work.read("native/NECAIK1.DRV")), -1);
    EXPECT_EQ(read_file(out + "/MY.DAT"), work.read("native/MY.DAT"));
    // Reading the driver kept the note: the old file's text is all new.
    EXPECT_EQ(read_file(out + "/OLD.DAT"), work.read("native/MY.DAT"));
    // Written through a file handle: the same bytes, into the file.
    EXPECT_EQ(first_difference(read_file(out + "/HANDLE.DRV"), work.read("native/NECAIK1.DRV")), -1);
    // The image through a file handle, in pieces: the same.
    EXPECT_EQ(first_difference(read_file(out + "/HANDLE.HDI"), work.read("native/DISK.HDI")), -1);
    // The image dropped on the page: patched as this program patches it.
    EXPECT_EQ(first_difference(read_file(out + "/DISK.HDI"), work.read("native/DISK.HDI")), -1);
    // A data file written outside the page's folder: \MY.DAT, /MY.DAT,
    // ..\MY.DAT, /tmp/MY.DAT, each handed back.
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(read_file(out + "/ELSEWHERE" + std::to_string(i) + ".DAT"), work.read("native/MY.DAT")) << i;
    }
    // Reached by its short name, written back under its own.
    EXPECT_EQ(first_difference(read_file(out + "/LONG.HDI"), work.read("native/DISK.HDI")), -1);
    if (dist && *dist) {
      EXPECT_EQ(read_file(out + "/FROMDISK.DAT"), work.read("native/DEFAULTS.DAT"));
    }
    // The damaged image's failure on the status line, with the reason the
    // command line gives.
    EXPECT_NE(read_file(out + "/damaged.txt").find("(" + reason + ")"), std::string::npos)
        << read_file(out + "/damaged.txt") << "the command line: " << damaged.err;
    // Nothing came after the failed write.
    EXPECT_TRUE(std::filesystem::is_empty(out + "/downloads"));
  }
}

}  // namespace
