// console_cells.exe: runs kanatune.exe on this console, types the steps
// given into its input (WriteConsoleInputW), and before the first step and
// after each compares the picture the console shows, read back with
// ReadConsoleOutputW, with a screen fixture of the POSIX build's tests
// (testing/screen_picture.h): the text of rows 0..23, a double-width
// character in its leading and trailing cells, and the map of attributes,
// the colour, reverse and underline of each cell taken back as the PC-9801
// attribute they stand for, for every cell that shows one (a blank shows
// no colour; blink has no console attribute). A picture that differs is
// written out, and the status is 1.
//
//   console_cells.exe PROGRAM FIXTURE [STEP FIXTURE]...
//
// FIXTURE is a path, or - for a picture that is only written out.
//
//   console_cells.exe --messages CODEPAGE PROGRAM ARGUMENTS
//
// sets the console's output code page, runs the program to its end and
// writes what it wrote on the console, read back as UTF-16, in UTF-8, and
// then "status N", its exit status; the status is 1 when the program left
// the console another code page.
// A step is keys by name (RET ESC TAB BS UP DOWN LEFT RIGHT HOME END INS
// DEL F1..F10, SPACE) or single characters, separated by spaces.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 24;

struct Named {
  const char* name;
  WORD vk;
  wchar_t ch;
};

constexpr Named kKeys[] = {
    {"RET", VK_RETURN, L'\r'}, {"ESC", VK_ESCAPE, 0x1B}, {"TAB", VK_TAB, L'\t'}, {"BS", VK_BACK, 0x08},
    {"SPACE", VK_SPACE, L' '}, {"UP", VK_UP, 0},         {"DOWN", VK_DOWN, 0},   {"LEFT", VK_LEFT, 0},
    {"RIGHT", VK_RIGHT, 0},    {"HOME", VK_HOME, 0},     {"END", VK_END, 0},     {"INS", VK_INSERT, 0},
    {"DEL", VK_DELETE, 0},     {"F1", VK_F1, 0},         {"F2", VK_F2, 0},       {"F3", VK_F3, 0},
    {"F4", VK_F4, 0},          {"F5", VK_F5, 0},         {"F6", VK_F6, 0},       {"F7", VK_F7, 0},
    {"F8", VK_F8, 0},          {"F9", VK_F9, 0},         {"F10", VK_F10, 0},
};

void press(HANDLE input, WORD vk, wchar_t ch) {
  INPUT_RECORD r[2] = {};
  for (int i = 0; i < 2; ++i) {
    r[i].EventType = KEY_EVENT;
    r[i].Event.KeyEvent.bKeyDown = i == 0;
    r[i].Event.KeyEvent.wRepeatCount = 1;
    r[i].Event.KeyEvent.wVirtualKeyCode = vk;
    r[i].Event.KeyEvent.uChar.UnicodeChar = ch;
    if (vk >= VK_PRIOR && vk <= VK_DELETE) r[i].Event.KeyEvent.dwControlKeyState = ENHANCED_KEY;
  }
  DWORD done;
  WriteConsoleInputW(input, r, 2, &done);
}

void type_step(HANDLE input, const std::string& step) {
  size_t at = 0;
  while (at < step.size()) {
    size_t end = step.find(' ', at);
    if (end == std::string::npos) end = step.size();
    const std::string token = step.substr(at, end - at);
    at = end + 1;
    if (token.empty()) continue;
    bool named = false;
    for (const Named& k : kKeys) {
      if (token == k.name) {
        press(input, k.vk, k.ch);
        named = true;
      }
    }
    if (!named) {
      for (const char c : token) {
        const SHORT vk = VkKeyScanW(static_cast<wchar_t>(c));
        press(input, static_cast<WORD>(vk & 0xFF), static_cast<wchar_t>(c));
      }
    }
  }
}

bool read_cells(std::vector<CHAR_INFO>& cells) {
  HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) return false;
  cells.assign(kColumns * kRows, CHAR_INFO{});
  SMALL_RECT region{0, 0, kColumns - 1, kRows - 1};
  const bool ok = ReadConsoleOutputW(screen, cells.data(), COORD{kColumns, kRows}, COORD{0, 0}, &region);
  CloseHandle(screen);
  return ok;
}

// The picture, once it has stood still for a while.
std::vector<CHAR_INFO> settled() {
  std::vector<CHAR_INFO> last, now;
  int still = 0;
  for (int round = 0; round < 100 && still < 5; ++round) {
    Sleep(100);
    read_cells(now);
    const bool same = now.size() == last.size() &&
                      std::memcmp(now.data(), last.data(), now.size() * sizeof(CHAR_INFO)) == 0;
    still = same ? still + 1 : 0;
    last = now;
  }
  return last;
}

std::string utf8(wchar_t c) {
  char out[8];
  const int n = WideCharToMultiByte(CP_UTF8, 0, &c, 1, out, sizeof out, nullptr, nullptr);
  return std::string(out, n > 0 ? static_cast<size_t>(n) : 0);
}

// The PC-9801 attribute a console attribute stands for.
int attribute(WORD a) {
  const bool reverse = (a & 0x70) != 0 && (a & 0x07) == 0;
  const WORD colour = reverse ? (a >> 4) & 0x07 : a & 0x07;
  const int b = (colour & FOREGROUND_BLUE) ? 1 : 0;
  const int g = (colour & FOREGROUND_GREEN) ? 1 : 0;
  const int r = (colour & FOREGROUND_RED) ? 1 : 0;
  int attr = (g << 7) | (r << 6) | (b << 5) | 0x01;
  if (reverse) attr |= 0x04;
  if (a & COMMON_LVB_UNDERSCORE) attr |= 0x08;
  return attr;
}

struct Letter {
  int attr;
  char letter;
};

// The fixtures' fixed map characters.
constexpr Letter kLetters[] = {{225, '.'}, {129, 'G'}, {161, 'B'}, {193, 'Y'}, {33, 'b'}, {65, 'r'},
                               {97, 'p'},  {197, 'S'}, {165, 'R'}, {101, 'P'}, {133, 'E'}};

char letter(WORD a, const std::vector<Letter>& legend = {}) {
  const int attr = attribute(a);
  for (const Letter& m : kLetters) {
    if (m.attr == attr) return m.letter;
  }
  for (const Letter& m : legend) {
    if (m.attr == attr) return m.letter;
  }
  return '?';
}

void print_picture(const std::vector<CHAR_INFO>& cells) {
  std::string text = "text\n", map = "attr\n";
  for (int row = 0; row < kRows; ++row) {
    std::string line, attrs;
    for (int col = 0; col < kColumns; ++col) {
      const CHAR_INFO& c = cells[static_cast<size_t>(row * kColumns + col)];
      attrs += letter(c.Attributes);
      if (c.Attributes & COMMON_LVB_TRAILING_BYTE) continue;
      line += utf8(c.Char.UnicodeChar);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += "|" + line + "|\n";
    map += "|" + attrs + "|\n";
  }
  std::fputs((text + map).c_str(), stdout);
  std::fflush(stdout);
}

// The rows of a section ("text" or "attr") of a fixture, between the bars.
std::vector<std::string> section(const std::string& fixture, const std::string& name) {
  std::vector<std::string> rows;
  bool in = false;
  size_t at = 0;
  while (at < fixture.size()) {
    size_t end = fixture.find('\n', at);
    if (end == std::string::npos) end = fixture.size();
    const std::string line = fixture.substr(at, end - at);
    at = end + 1;
    if (line == "text" || line == "attr") {
      in = line == name;
      continue;
    }
    if (in && line.size() >= 2 && line.front() == '|' && line.back() == '|') {
      rows.push_back(line.substr(1, line.size() - 2));
    }
  }
  return rows;
}

std::string read_whole(const char* path) {
  std::string bytes;
  FILE* f = std::fopen(path, "rb");
  if (!f) return bytes;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

// Whether the cells show the fixture's picture; what differs to stderr.
bool matches(const std::vector<CHAR_INFO>& cells, const char* path) {
  const std::string fixture = read_whole(path);
  const std::vector<std::string> text = section(fixture, "text");
  const std::vector<std::string> attr = section(fixture, "attr");
  // "legend X=0xC9": a map character of the fixture's own.
  std::vector<Letter> legend;
  for (size_t at = fixture.find("\nlegend "); at != std::string::npos; at = fixture.find("\nlegend ", at + 1)) {
    const std::string line = fixture.substr(at + 8, fixture.find('\n', at + 1) - at - 8);
    if (line.size() >= 4 && line[1] == '=') {
      legend.push_back(Letter{static_cast<int>(std::strtol(line.c_str() + 2, nullptr, 16)), line[0]});
    }
  }
  if (text.size() != kRows || attr.size() != kRows) {
    std::fprintf(stderr, "console_cells: %s is no screen fixture\n", path);
    return false;
  }
  bool same = true;
  for (int row = 0; row < kRows; ++row) {
    std::string line, attrs, want_attrs;
    for (int col = 0; col < kColumns; ++col) {
      const CHAR_INFO& c = cells[static_cast<size_t>(row * kColumns + col)];
      const bool blank = c.Char.UnicodeChar == L' ' || c.Char.UnicodeChar == 0;
      const char want = col < static_cast<int>(attr[row].size()) ? attr[row][col] : '.';
      attrs += blank ? '.' : letter(c.Attributes, legend);
      want_attrs += blank ? '.' : want;
      if (c.Attributes & COMMON_LVB_TRAILING_BYTE) continue;
      line += utf8(c.Char.UnicodeChar);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line != text[row]) {
      std::fprintf(stderr, "%s row %d text:\n  console |%s|\n  fixture |%s|\n", path, row, line.c_str(),
                   text[row].c_str());
      same = false;
    }
    if (attrs != want_attrs) {
      std::fprintf(stderr, "%s row %d attributes:\n  console |%s|\n  fixture |%s|\n", path, row, attrs.c_str(),
                   want_attrs.c_str());
      same = false;
    }
  }
  return same;
}

bool check(const std::vector<CHAR_INFO>& cells, const char* fixture) {
  if (std::strcmp(fixture, "-") == 0) {
    print_picture(cells);
    return true;
  }
  return matches(cells, fixture);
}

}  // namespace

// The rows of the console's buffer from row first to the cursor's, as UTF-8.
std::string console_rows(HANDLE screen, SHORT first) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(screen, &info)) return {};
  std::string out;
  const SHORT width = info.dwSize.X;
  std::vector<CHAR_INFO> row(static_cast<size_t>(width));
  for (SHORT y = first; y <= info.dwCursorPosition.Y; ++y) {
    SMALL_RECT region{0, y, static_cast<SHORT>(width - 1), y};
    if (!ReadConsoleOutputW(screen, row.data(), COORD{width, 1}, COORD{0, 0}, &region)) break;
    std::string line;
    for (const CHAR_INFO& c : row) {
      if (c.Attributes & COMMON_LVB_TRAILING_BYTE) continue;
      line += utf8(c.Char.UnicodeChar);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (y < info.dwCursorPosition.Y || !line.empty()) out += line + "\n";
  }
  return out;
}

int messages(int argc, char** argv) {
  const UINT code_page = static_cast<UINT>(std::atoi(argv[2]));
  if (!SetConsoleOutputCP(code_page)) {
    std::fprintf(stderr, "console_cells: no code page %u here\n", code_page);
    return 1;
  }
  HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info;
  GetConsoleScreenBufferInfo(screen, &info);
  const SHORT first = info.dwCursorPosition.Y;
  std::wstring command;
  for (int i = 3; i < argc; ++i) {
    if (!command.empty()) command += L' ';
    command += L'"';
    const int n = MultiByteToWideChar(CP_UTF8, 0, argv[i], -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, argv[i], -1, wide.data(), n);
    command += wide.c_str();
    command += L'"';
  }
  // The program writes on the console itself, whatever ours go to.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                           OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = out;
  start.hStdError = out;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child)) {
    std::fputs("console_cells: the program cannot be started\n", stderr);
    return 1;
  }
  WaitForSingleObject(child.hProcess, 30000);
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  const std::string text = console_rows(screen, first) + "status " + std::to_string(status) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (GetConsoleOutputCP() != code_page) {
    std::fprintf(stderr, "console_cells: the program left code page %u, not %u\n", GetConsoleOutputCP(), code_page);
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);  // the lines as they are, LF alone
  if (argc >= 4 && std::strcmp(argv[1], "--messages") == 0) return messages(argc, argv);
  if (argc < 3 || argc % 2 != 1) {
    std::fputs("usage: console_cells PROGRAM FIXTURE [STEP FIXTURE]...\n", stderr);
    return 2;
  }
  HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  std::wstring command = L"\"";
  for (const char* p = argv[1]; *p; ++p) command += static_cast<wchar_t>(*p);
  command += L"\"";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &child)) {
    std::fprintf(stderr, "console_cells: %s cannot be started\n", argv[1]);
    return 1;
  }
  bool all = check(settled(), argv[2]);
  for (int i = 3; i + 1 < argc; i += 2) {
    type_step(input, argv[i]);
    all = check(settled(), argv[i + 1]) && all;
  }
  const bool ended = WaitForSingleObject(child.hProcess, 5000) == WAIT_OBJECT_0;
  if (!ended) {
    TerminateProcess(child.hProcess, 1);
    std::fputs("console_cells: the program did not end after the last step\n", stderr);
  }
  return all && ended ? 0 : 1;
}
