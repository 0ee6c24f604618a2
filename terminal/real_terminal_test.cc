// kanatune in real terminals on a virtual X display, where their ways
// differ from xterm's: mlterm, which leaves pieces of a double-width glyph
// an erase meets, and GNU screen inside xterm, which erases in the
// terminal's own colours. After each step of a tour of every screen the
// window is taken as a picture, then again after a full repaint (a resize
// signal): the two must be the same, and no blank may show the terminal's
// own (light) background.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>

#include "testing/x_display.h"

namespace {

// The terminal's own background: a colour the picture never has.
constexpr unsigned char kOwnBackground[3] = {0xFF, 0xFF, 0xE0};

struct RealTerminal {
  const char* name;
  const char* program;  // what must be installed
  // The command line; KANATUNE runs in it, its pid in the file pid.
  const char* command;
};

const RealTerminal kTerminals[] = {
    {"mlterm", "mlterm",
     "mlterm --title tour --geometry 80x25 --fontsize 14 --sbmod none --bg '#ffffe0' --fg black "
     "-e sh -c 'echo $$ > pid; exec \"$KANATUNE\"'"},
    {"GNU screen in xterm", "screen",
     "xterm -T tour -geometry 80x25 -fa 'DejaVu Sans Mono' -fd 'VL Gothic' -fs 11 -b 0 -bg '#ffffe0' -fg black "
     "-e screen -U -c /dev/null sh -c 'echo $$ > pid; exec \"$KANATUNE\"'"},
};

void PrintTo(const RealTerminal& t, std::ostream* os) { *os << t.name; }

struct Step {
  const char* name;
  const char* keys;  // xdotool's key names
};

// Every screen; the key picker of function 13, whose frame meets the
// key screen's labels and digits (where mlterm left pieces of them).
const Step kTour[] = {
    {"the menu", ""},
    {"menu down", "j"},
    {"the key screen", "Return"},
    {"function 13", "j j j j j j j j j j j j j"},
    {"the key picker", "Return"},
    {"picker moves", "l l j"},
    {"picker cancelled", "Escape"},
    {"keys left", "Escape"},
    {"menu down", "j"},
    {"the colour screen", "Return"},
    {"a colour changed", "l"},
    {"colours kept", "e"},
    {"menu up", "k k"},
    {"the environment settings", "Return"},
    {"a setting changed", "l"},
    {"settings kept", "Return"},
    {"the driver prompt", "j j j Return"},
    {"the prompt cancelled", "Escape"},
    {"the exit question", "Escape"},
};

// 8 x 8 blocks of the window in which the pictures differ in more than a
// few pixels (glyphs that reach into a neighbour's cell may be drawn in
// another order, which moves a pixel or two).
int blocks_that_differ(const XPicture& a, const XPicture& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int blocks = 0;
  for (int by = 0; by < a.height; by += 8) {
    for (int bx = 0; bx < a.width; bx += 8) {
      int pixels = 0;
      for (int y = by; y < by + 8 && y < a.height; ++y) {
        for (int x = bx; x < bx + 8 && x < a.width; ++x) {
          const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(a.width) + static_cast<size_t>(x)) * 3;
          if (a.rgb.compare(at, 3, b.rgb, at, 3) != 0) ++pixels;
        }
      }
      if (pixels > 4) ++blocks;
    }
  }
  return blocks;
}

// Pixels of the terminal's own background, but for the window's margin.
int own_background_pixels(const XPicture& p) {
  constexpr int kMargin = 4;
  int n = 0;
  for (int y = kMargin; y < p.height - kMargin; ++y) {
    for (int x = kMargin; x < p.width - kMargin; ++x) {
      const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)) * 3;
      if (p.rgb.compare(at, 3, reinterpret_cast<const char*>(kOwnBackground), 3) == 0) ++n;
    }
  }
  return n;
}

// With KANATUNE_PICTURES naming a folder, a step's two pictures go there
// as PPM files when they differ, to be looked at.
void keep_pictures(const XPicture& drawn, const XPicture& repainted, const std::string& name) {
  const char* folder = std::getenv("KANATUNE_PICTURES");
  if (!folder) return;
  for (const auto& [picture, kind] : {std::pair{&drawn, "drawn"}, std::pair{&repainted, "repainted"}}) {
    std::string file = std::string(folder) + "/" + name + "." + kind + ".ppm";
    for (char& c : file) c = c == ' ' || c == ':' ? '_' : c;
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
      std::fprintf(f, "P6 %d %d 255\n", picture->width, picture->height);
      std::fwrite(picture->rgb.data(), 1, picture->rgb.size(), f);
      std::fclose(f);
    }
  }
}

class RealTerminalTour : public testing::TestWithParam<RealTerminal> {};

TEST_P(RealTerminalTour, EveryStepIsWhatAFullRepaintShows) {
  const RealTerminal& t = GetParam();
  const std::string missing = XDisplay::missing({t.program, "xterm"});
  if (!missing.empty()) GTEST_SKIP() << "no " << missing << " (scripts/install-deps test installs it)";
  XDisplay x;
  if (!x.started()) GTEST_SKIP() << x.why_not();
  x.run("env LANG=C.UTF-8 LC_ALL=C.UTF-8 KANATUNE=" + TmuxSession::quote(KANATUNE_BINARY) + " " + t.command);
  const std::string window = x.window("tour");
  ASSERT_FALSE(window.empty()) << "no window of " << t.name;
  const std::string pid_file = x.dir() / "pid";
  int pid = 0;
  for (int i = 0; i < 100 && pid <= 0; ++i) {
    pid = std::atoi(XDisplay::read_text(pid_file).c_str());
    if (pid <= 0) usleep(100 * 1000);
  }
  ASSERT_GT(pid, 0);
  usleep(1000 * 1000);  // the probe's wait and the first picture
  for (const Step& step : kTour) {
    SCOPED_TRACE(step.name);
    if (*step.keys) x.keys(window, step.keys);
    usleep(400 * 1000);  // GNU screen holds an ESC back that long
    const XPicture drawn = x.settled(window);
    ASSERT_GT(drawn.width, 0);
    ASSERT_EQ(kill(pid, SIGWINCH), 0);
    const XPicture repainted = x.settled(window);
    const int differ = blocks_that_differ(drawn, repainted);
    EXPECT_EQ(differ, 0) << t.name;
    if (differ != 0 || std::getenv("KANATUNE_PICTURES_ALL")) {
      keep_pictures(drawn, repainted, std::string(t.program) + " " + std::to_string(&step - kTour) + " " + step.name);
    }
    EXPECT_EQ(own_background_pixels(drawn), 0) << t.name;
    EXPECT_EQ(own_background_pixels(repainted), 0) << t.name;
  }
  x.keys(window, "y");
  for (int i = 0; i < 50 && kill(pid, 0) == 0; ++i) usleep(100 * 1000);
  EXPECT_NE(kill(pid, 0), 0) << "kanatune did not end";
}

INSTANTIATE_TEST_SUITE_P(Terminals, RealTerminalTour, testing::ValuesIn(kTerminals),
                         [](const testing::TestParamInfo<RealTerminal>& info) {
                           return std::string(info.param.program);
                         });

}  // namespace
