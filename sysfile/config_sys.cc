#include "sysfile/config_sys.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <unordered_map>

#include "image/image_path.h"
#include "text/sjis.h"

// The rules, from the public descriptions of MS-DOS's CONFIG.SYS (the
// MS-DOS 6 help, HELP.HLP, as kept at fragglet.github.io/dos-help-files,
// pages "Device", "Devicehigh", "Multi-config", "Menuitem", "Submenu",
// "Include", "Rem"; and the TechHelp manual's "MultiConfig Menus" and
// "DEVICEHIGH", techhelpmanual.com 271 and 277):
// - a line is a command, a "[name]" block header, or a remark: REM, or a
//   ";" first (6.0 on);
// - "?" just before "=" makes MS-DOS ask before it carries the command out;
// - DEVICE=file and DEVICEHIGH=file; DEVICEHIGH's /L:regions and /S (6.0)
//   stand between the keyword and "=", its SIZE=hex (5.0) before the file,
//   with a blank in place of "="; what follows the file is the driver's;
// - a file named without its drive or path is looked for in the root of
//   the boot drive;
// - 6.0's start-up menu: [MENU] holds MENUITEM=block[,text] and
//   SUBMENU=block[,text] (up to nine items a menu), MENUDEFAULT and
//   MENUCOLOR; choosing an item carries out the lines before the first
//   header, every [COMMON] block and the item's block, in the file's order,
//   INCLUDE=block carrying out another block's lines in place.
namespace {

enum class Kind { header, device, include, menu_item, submenu };

// The lines that matter, the others left out as they are read.
struct Line {
  Kind kind;
  int number;
  bool ask;
  std::string name;  // the header's or named block's, upper-cased; the device's file
  std::string text;  // a menu item's text
};

constexpr size_t kMenuItems = 9;
// Lines followed over all choices, past which the rest is not read: a file
// of many blocks that include each other would otherwise take its length
// squared.
constexpr size_t kSteps = size_t{1} << 22;

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

void skip_blanks(const std::string& s, size_t* at) {
  while (*at < s.size() && blank(s[*at])) ++*at;
}

// After the keyword of INCLUDE, MENUITEM and SUBMENU: "=" or blanks, then
// the value.
std::string value_of(const std::string& s, size_t at) {
  skip_blanks(s, &at);
  if (at < s.size() && s[at] == '?') ++at;
  skip_blanks(s, &at);
  if (at < s.size() && s[at] == '=') ++at;
  return trimmed(s.substr(at));
}

// A block's name and a menu item's text, split at the first comma.
void name_and_text(const std::string& value, std::string* name, std::string* text) {
  const size_t comma = value.find(',');
  *name = upper_ascii(trimmed(value.substr(0, comma)));
  *text = comma == std::string::npos ? std::string() : trimmed(value.substr(comma + 1));
}

bool starts_with_upper(const std::string& s, size_t at, const char* word) {
  for (size_t i = 0; word[i]; ++i) {
    if (at + i >= s.size()) return false;
    char c = s[at + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

// The file of a DEVICE or DEVICEHIGH line, from after its keyword; empty
// when the line names none.
std::string device_file(const std::string& s, size_t at, bool high, bool* ask) {
  skip_blanks(s, &at);
  *ask = at < s.size() && s[at] == '?';
  if (*ask) ++at;
  bool equals = false;
  for (;;) {
    skip_blanks(s, &at);
    if (at >= s.size()) return {};
    if (s[at] == '=' && !equals) {
      equals = true;
      ++at;
    } else if (high && s[at] == '/') {  // /L:1,12048;2 and /S
      while (at < s.size() && !blank(s[at]) && s[at] != '=') ++at;
    } else if (high && starts_with_upper(s, at, "SIZE=")) {
      at += 5;
      while (at < s.size() && !blank(s[at])) ++at;
    } else {
      break;
    }
  }
  // The delimiters of MS-DOS's command lines end the name; "/" begins a
  // switch. None of them is ever a trail byte of Shift-JIS.
  const size_t begin = at;
  while (at < s.size() && !blank(s[at]) && s[at] != ',' && s[at] != ';' && s[at] != '=' && s[at] != '/') ++at;
  return s.substr(begin, at - begin);
}

// One physical line, read into *out; false for a line that does nothing
// here (a remark, another command, a line of no meaning).
bool read_line(const std::string& s, int number, Line* out) {
  size_t at = 0;
  skip_blanks(s, &at);
  if (at >= s.size() || s[at] == ';') return false;
  out->number = number;
  out->ask = false;
  if (s[at] == '[') {
    const size_t close = s.find(']', at);
    if (close == std::string::npos) return false;
    out->kind = Kind::header;
    out->name = upper_ascii(trimmed(s.substr(at + 1, close - at - 1)));
    return true;
  }
  const size_t begin = at;
  while (at < s.size() && !blank(s[at]) && s[at] != '=' && s[at] != '?' && s[at] != '/') ++at;
  const std::string keyword = upper_ascii(s.substr(begin, at - begin));
  if (keyword == "DEVICE" || keyword == "DEVICEHIGH") {
    out->kind = Kind::device;
    out->name = device_file(s, at, keyword == "DEVICEHIGH", &out->ask);
    return !out->name.empty();
  }
  if (keyword == "INCLUDE") {
    out->kind = Kind::include;
    out->name = upper_ascii(value_of(s, at));
    return !out->name.empty();
  }
  if (keyword == "MENUITEM" || keyword == "SUBMENU") {
    out->kind = keyword == "MENUITEM" ? Kind::menu_item : Kind::submenu;
    name_and_text(value_of(s, at), &out->name, &out->text);
    return !out->name.empty();
  }
  return false;
}

// The lines that matter, to the end of the file or its 0x1A.
std::vector<Line> read_lines(const std::string& bytes) {
  std::vector<Line> lines;
  const size_t end = std::min(bytes.size(), bytes.find('\x1A'));
  int number = 0;
  for (size_t at = 0; at < end;) {
    size_t eol = bytes.find('\n', at);
    if (eol == std::string::npos || eol > end) eol = end;
    ++number;
    size_t stop = eol;
    if (stop > at && bytes[stop - 1] == '\r') --stop;
    Line line;
    if (read_line(bytes.substr(at, stop - at), number, &line)) lines.push_back(std::move(line));
    at = eol + 1;
  }
  return lines;
}

class Reader {
 public:
  explicit Reader(const std::string& bytes) : lines_(read_lines(bytes)) {
    // Each line's block: the index of its header, or -1 before the first.
    int block = -1;
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].kind == Kind::header) {
        block = static_cast<int>(i);
        // A name used twice is its first block.
        first_.emplace(lines_[i].name, block);
      }
      block_of_.push_back(block);
    }
  }

  ConfigSys read() {
    ConfigSys out;
    const auto menu = first_.find("MENU");
    if (menu != first_.end()) {
      std::set<int> menus;
      add_items(menu->second, &menus, &out);
    }
    if (out.choices.empty()) out.choices.push_back(choice(false, "", ""));
    out.read_in_part = steps_ > kSteps;
    return out;
  }

 private:
  bool common(int block) const { return block < 0 || lines_[block].name == "COMMON"; }

  // The items of the menu whose header is at header, and of its submenus.
  void add_items(int header, std::set<int>* menus, ConfigSys* out) {
    if (!menus->insert(header).second) return;
    size_t items = 0;
    for (size_t i = header + 1; i < lines_.size() && lines_[i].kind != Kind::header; ++i) {
      const Line& l = lines_[i];
      if (l.kind != Kind::menu_item && l.kind != Kind::submenu) continue;
      if (++items > kMenuItems || steps_ > kSteps) break;
      if (l.kind == Kind::menu_item) {
        out->choices.push_back(choice(true, l.text.empty() ? l.name : l.text, l.name));
      } else if (const auto sub = first_.find(l.name); sub != first_.end()) {
        add_items(sub->second, menus, out);
      }
    }
  }

  ConfigChoice choice(bool in_menu, const std::string& menu, const std::string& block) {
    ConfigChoice c{in_menu, menu, {}};
    const auto chosen = first_.find(block);
    const int chosen_at = block.empty() || chosen == first_.end() ? -2 : chosen->second;
    std::set<int> included{chosen_at};
    for (size_t i = 0; i < lines_.size() && steps_ <= kSteps; ++i, ++steps_) {
      const int b = block_of_[i];
      if (common(b) || b == chosen_at) carry_out(i, &included, &c);
    }
    return c;
  }

  // A block is taken in once a choice: an INCLUDE of one already in, or of
  // one that includes itself, adds nothing.
  void carry_out(size_t i, std::set<int>* included, ConfigChoice* c) {
    ++steps_;
    const Line& l = lines_[i];
    if (l.kind == Kind::device) c->loads.push_back(ConfigLoad{l.name, l.number, l.ask});
    if (l.kind != Kind::include) return;
    const auto block = first_.find(l.name);
    if (block == first_.end() || !included->insert(block->second).second) return;
    for (size_t j = block->second + 1; j < lines_.size() && lines_[j].kind != Kind::header; ++j) {
      if (steps_ > kSteps) return;
      carry_out(j, included, c);
    }
  }

  std::vector<Line> lines_;
  std::vector<int> block_of_;
  std::unordered_map<std::string, int> first_;
  size_t steps_ = 0;
};

}  // namespace

ConfigSys read_config_sys(const std::string& bytes) { return Reader(bytes).read(); }

bool config_file_path(const std::string& file, int* drive, std::vector<std::string>* names) {
  names->clear();
  *drive = 0;
  size_t at = 0;
  if (file.size() >= 2 && file[1] == ':') {
    const char letter = upper_ascii(file.substr(0, 1))[0];
    if (letter < 'A' || letter > 'Z') return false;
    *drive = letter - 'A';
    at = 2;
  }
  if (at < file.size() && (file[at] == '\\' || file[at] == '/')) ++at;
  std::string part;
  auto take = [&]() {
    if (part.empty()) return false;
    if (part == "..") {
      if (!names->empty()) names->pop_back();
    } else if (part != ".") {
      uint8_t entry[11];
      if (!short_name_bytes(part, entry)) return false;
      names->push_back(dos_upper(part));
    }
    part.clear();
    return true;
  };
  for (; at < file.size(); ++at) {
    const uint8_t b = static_cast<uint8_t>(file[at]);
    if (is_lead_byte(b) && at + 1 < file.size()) {
      part += file.substr(at++, 2);
    } else if (b == '\\' || b == '/') {
      if (!take()) return false;
    } else {
      part += file[at];
    }
  }
  return take() && !names->empty();
}
