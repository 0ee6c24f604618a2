/*
 * Turns the text screen into fixture text and compares it with a stored file. screen_picture reads
 * every row's text, then every cell's attribute, collecting legend lines that go after the map.
 * screen_matches strips comment lines from the fixture and compares the strings whole; differences
 * only explains a mismatch already found.
 */
#include "testing/screen_picture.h"

#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

#include "testing/files.h"
#include "testing/screen_text.h"

namespace {

constexpr int kRows = 24;
constexpr int kColumns = 80;

struct MapChar {
  char ch;
  uint8_t attr;
};

constexpr MapChar kFixedMap[] = {
    {'.', 225}, {'G', 129}, {'B', 161}, {'Y', 193}, {'b', 33},  {'r', 65},
    {'p', 97},  {'S', 197}, {'R', 165}, {'P', 101}, {'E', 133},
};

// Characters for attributes outside the fixed map, in order of first use.
constexpr char kSpareChars[] = "0123456789acdefhijklmnoqstuvwxyzACDFHIJKLMNOQTUVWXZ";

// Zero means the attribute is outside the map; no entry uses it as its character.
char fixed_char(uint8_t attr) {
  for (const MapChar& m : kFixedMap) {
    if (m.attr == attr) return m.ch;
  }
  return 0;
}

std::string source_path(const std::string& name) { return std::string(KANATUNE_SOURCE_DIR) + "/" + name; }

// A line-by-line account of where two pictures differ.
std::string differences(const std::string& want, const std::string& got) {
  std::istringstream a(want), b(got);
  std::string la, lb, out;
  int line = 0;
  while (true) {
    const bool ha = static_cast<bool>(std::getline(a, la));
    const bool hb = static_cast<bool>(std::getline(b, lb));
    if (!ha && !hb) break;
    ++line;
    if (!ha) la = "(none)";
    if (!hb) lb = "(none)";
    if (la != lb) out += "line " + std::to_string(line) + "\n  want " + la + "\n  got  " + lb + "\n";
  }
  return out;
}

}  // namespace

std::string screen_picture() {
  std::string out = "text\n";
  // Trailing blanks are cut before the closing bar, so a fixture row padded to full width would
  // not match.
  for (int r = 0; r < kRows; ++r) out.append("|").append(trimmed(screen_row(r))).append("|\n");
  out += "attr\n";
  std::map<uint8_t, char> spare;
  std::string legend;
  for (int r = 0; r < kRows; ++r) {
    std::string row;
    for (int c = 0; c < kColumns; ++c) {
      const uint8_t attr = screen_attr(r, c);
      char ch = fixed_char(attr);
      if (ch == 0) {
        auto it = spare.find(attr);
        if (it == spare.end()) {
          // The first unmapped attribute gets '0', the next new one '1'. The -1 leaves out the
          // terminating NUL; once the characters run out, further attributes share '?' but still
          // get their own legend lines.
          const char next = spare.size() < sizeof kSpareChars - 1 ? kSpareChars[spare.size()] : '?';
          it = spare.emplace(attr, next).first;
          char hex[8];
          std::snprintf(hex, sizeof hex, "0x%02X", attr);
          legend += std::string("legend ") + next + "=" + hex + "\n";
        }
        ch = it->second;
      }
      row += ch;
    }
    out += "|" + row + "|\n";
  }
  return out + legend;
}

::testing::AssertionResult screen_matches(const std::string& name) {
  const std::string got = screen_picture();
  std::istringstream in(read_file(source_path(name)));
  std::string want;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '#') continue;
    // Each line gets its newline back, so a fixture lacking the final one still matches.
    want += line + "\n";
  }
  if (want == got) return ::testing::AssertionSuccess();
  const char* write = std::getenv("KANATUNE_WRITE_PICTURES");
  if (write != nullptr && std::string(write) == "1") {
    write_file(source_path(name), got);
    // This run fails even though the file was written; an unchanged screen matches on the next.
    return ::testing::AssertionFailure() << name << " written: check it against the layout and run again";
  }
  if (want.empty()) return ::testing::AssertionFailure() << "no fixture " << name << "; the screen is:\n" << got;
  return ::testing::AssertionFailure() << "the screen differs from " << name << ":\n" << differences(want, got);
}
