#include "image/image_path.h"

#include <cstring>

#include "text/sjis.h"

bool split_image_path(const std::string& path, std::string* image, std::string* inner) {
  const size_t at = path.rfind("::");
  if (at == std::string::npos) return false;
  *image = path.substr(0, at);
  *inner = path.substr(at + 2);
  return true;
}

std::string dos_upper(const std::string& name) {
  std::string out = name;
  for (size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<uint8_t>(out[i]);
    if (is_lead_byte(c)) {
      ++i;  // the trail byte stays as it is
    } else if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

namespace {

bool is_separator(uint8_t c) { return c == '\\' || c == '/'; }

// Bytes that MS-DOS does not take in a name.
bool forbidden_in_name(uint8_t c) { return c < 0x20 || std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr; }

// Copies name characters from [from, to) into out, at most room bytes, never
// half a double-byte character; false when they do not fit or one is not
// allowed.
bool put_part(const std::string& s, size_t from, size_t to, uint8_t* out, size_t room) {
  size_t n = 0;
  for (size_t i = from; i < to; ++i) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (is_lead_byte(c)) {
      if (i + 1 >= to || n + 2 > room) return false;
      out[n++] = c;
      out[n++] = static_cast<uint8_t>(s[++i]);
    } else {
      if (c == '.' || forbidden_in_name(c) || n + 1 > room) return false;
      out[n++] = c;
    }
  }
  return true;
}

}  // namespace

bool short_name_bytes(const std::string& given, uint8_t out[11]) {
  std::memset(out, ' ', 11);
  if (given == "." || given == "..") {
    std::memcpy(out, given.data(), given.size());
    return true;
  }
  const std::string name = dos_upper(given);
  // The extension starts after the last dot that is not a trail byte.
  size_t dot = std::string::npos;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<uint8_t>(name[i]);
    if (is_lead_byte(c)) {
      ++i;
    } else if (c == '.') {
      if (dot != std::string::npos) return false;
      dot = i;
    }
  }
  const size_t base_end = dot == std::string::npos ? name.size() : dot;
  if (base_end == 0) return false;
  if (!put_part(name, 0, base_end, out, 8)) return false;
  if (dot != std::string::npos && !put_part(name, dot + 1, name.size(), out + 8, 3)) return false;
  if (out[0] == ' ') return false;
  if (out[0] == 0xE5) out[0] = 0x05;  // 0xE5 there marks a deleted entry
  return true;
}

std::string short_name_text(const uint8_t bytes[11]) {
  std::string base(reinterpret_cast<const char*>(bytes), 8);
  std::string ext(reinterpret_cast<const char*>(bytes + 8), 3);
  if (!base.empty() && static_cast<uint8_t>(base[0]) == 0x05) base[0] = static_cast<char>(0xE5);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? base : base + "." + ext;
}

bool parse_inner_path(const std::string& inner, int* volume, std::vector<std::string>* components) {
  components->clear();
  *volume = 0;
  size_t i = 0;
  if (inner.size() >= 2 && inner[1] == ':') {
    const auto letter = static_cast<uint8_t>(dos_upper(inner.substr(0, 1))[0]);
    if (letter < 'A' || letter > 'Z') return false;
    *volume = letter - 'A';
    i = 2;
  }
  if (i < inner.size() && is_separator(static_cast<uint8_t>(inner[i]))) ++i;
  std::string part;
  bool trailing = false;
  for (; i < inner.size(); ++i) {
    const auto c = static_cast<uint8_t>(inner[i]);
    if (is_separator(c)) {
      if (part.empty()) return false;
      components->push_back(dos_upper(part));
      part.clear();
      trailing = true;
      continue;
    }
    trailing = false;
    part += static_cast<char>(c);
    if (is_lead_byte(c) && i + 1 < inner.size()) part += inner[++i];
  }
  if (trailing) return false;
  if (!part.empty()) components->push_back(dos_upper(part));
  uint8_t bytes[11];
  for (const std::string& name : *components) {
    if (!short_name_bytes(name, bytes)) return false;
  }
  return true;
}
