#include "dos/dos_path.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "dos/host_directory.h"
#include "text/sjis.h"
#include "text/sjis_codec.h"

namespace {

bool is_separator(unsigned char b) { return b == '/' || b == '\\'; }

// The components between separators. A trail byte is taken with its lead
// byte, so that 0x5C inside a double-byte character never splits. False for
// a trailing separator: that names a directory, never a file.
bool split_components(const char* path, std::string* root, std::vector<std::string>* parts) {
  const auto* p = reinterpret_cast<const unsigned char*>(path) + host_path_root(path, root);
  std::string part;
  bool ends_in_separator = false;
  while (*p) {
    if (is_separator(*p)) {
      if (!part.empty()) parts->push_back(part);
      part.clear();
      ends_in_separator = true;
      ++p;
      continue;
    }
    ends_in_separator = false;
    part += static_cast<char>(*p);
    if (is_lead_byte(*p) && p[1] != '\0') {
      part += static_cast<char>(p[1]);
      ++p;
    }
    ++p;
  }
  if (!part.empty()) parts->push_back(part);
  return !ends_in_separator && !parts->empty();
}

unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 0x20) : c; }

bool same_name_ignoring_case(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] != '\0'; ++i) {
    if (i >= b.size() || fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i])))
      return false;
  }
  return i == b.size();
}

// The same name in Shift-JIS, but for the case of single-byte letters: a
// trail byte is compared as it is, since 0x41 and 0x61 there are two
// different characters.
bool same_sjis_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto c = static_cast<unsigned char>(a[i]);
    if (is_lead_byte(c) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (fold(c) != fold(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string join(const std::string& dir, const std::string& name) { return host_join(dir, name); }

enum class Match { found, missing, ambiguous_or_error };

// Finds name in dir ("" is the current directory): *actual is the name as it
// stands on disk. A name spelled otherwise in Unicode that is the same in
// Shift-JIS (a wave dash typed as U+301C or U+FF5E, both 0x8160) is a match
// too, but only when no name matches in its own spelling.
Match find_name(const std::string& dir, const std::string& name, const std::string& sjis, std::string* actual) {
  if (host_entry_exists(join(dir, name))) {
    *actual = name;
    return Match::found;
  }
  if (errno != ENOENT) return Match::ambiguous_or_error;

  HostDirectory* d = host_directory_open(dir);
  if (!d) return Match::ambiguous_or_error;
  int spelled_alike = 0;
  int alike_in_sjis = 0;
  std::string in_sjis_name;
  std::string converted;
  bool read_failed = false;
  // Memory that runs out while names are compared must not keep d open.
  try {
    while (spelled_alike < 2) {
      const char* e = host_directory_next(d, &read_failed);
      if (!e) break;
      if (same_name_ignoring_case(e, name)) {
        if (++spelled_alike == 1) *actual = e;
      } else if (spelled_alike == 0 && alike_in_sjis < 2 && utf8_to_sjis(e, &converted) &&
                 same_sjis_ignoring_case(converted, sjis)) {
        if (++alike_in_sjis == 1) in_sjis_name = e;
      }
    }
  } catch (...) {
    host_directory_close(d);
    throw;
  }
  host_directory_close(d);
  if (read_failed) return Match::ambiguous_or_error;
  if (spelled_alike > 0) return spelled_alike == 1 ? Match::found : Match::ambiguous_or_error;
  if (alike_in_sjis == 0) return Match::missing;
  if (alike_in_sjis > 1) return Match::ambiguous_or_error;
  *actual = in_sjis_name;
  return Match::found;
}

}  // namespace

bool sjis_name_to_utf8(const std::string& sjis, std::string* utf8) {
  std::string out;
  if (!sjis_to_utf8(sjis, &out)) return false;
  // A name holds no NUL, and none of the bytes may turn into a separator.
  if (out.find('\0') != std::string::npos || out.find('/') != std::string::npos) return false;
  *utf8 = out;
  return true;
}

namespace {
bool exact_first = false;
}  // namespace

void prefer_exact_host_paths(bool on) { exact_first = on; }

PathLookup resolve_dos_path(const char* sjis_path, std::string* host_path) {
  if (!sjis_path) return PathLookup::not_found;
  if (exact_first && std::strchr(sjis_path, '\\')) {
    std::string exact;
    if (sjis_name_to_utf8(sjis_path, &exact) && !exact.empty() && host_entry_exists(exact)) {
      *host_path = exact;
      return PathLookup::found;
    }
  }
  std::string dir;
  std::vector<std::string> parts;
  if (!split_components(sjis_path, &dir, &parts)) return PathLookup::not_found;

  for (size_t i = 0; i < parts.size(); ++i) {
    std::string name;
    if (!sjis_name_to_utf8(parts[i], &name)) return PathLookup::not_found;
    std::string actual;
    switch (find_name(dir, name, parts[i], &actual)) {
      case Match::found:
        dir = join(dir, actual);
        break;
      case Match::missing:
        if (i + 1 != parts.size()) return PathLookup::not_found;
        *host_path = join(dir.empty() ? "." : dir, name);
        return PathLookup::new_name;
      case Match::ambiguous_or_error:
        return PathLookup::not_found;
    }
  }
  *host_path = dir;
  return PathLookup::found;
}
