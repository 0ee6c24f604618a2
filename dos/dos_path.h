// MS-DOS path names, as the path prompt holds them, found on the host file
// system.
//
// A path is Shift-JIS; the host names are UTF-8. A slash, or a backslash that
// is not the trail byte of a double-byte character, separates components; a
// leading one makes the path absolute, else it is relative to the current
// directory. Each component is found by its exact name, else by its one
// match under ASCII case folding: several names that differ only in case
// and none exact are not found. Failing that, a name that Unicode spells
// otherwise but that is the same in Shift-JIS (U+301C and U+FF5E are both
// 0x8160) is the match, under the same rule: typing either gives 0x8160,
// which reads back as U+FF5E only. Nothing else in a path has a meaning: no ~,
// no patterns, no variables.
#ifndef KANATUNE_DOS_DOS_PATH_H_
#define KANATUNE_DOS_DOS_PATH_H_

#include <string>

enum class PathLookup {
  found,     // host_path names an existing entry (of any kind)
  new_name,  // the directories exist and the last name matches nothing:
             // host_path is the directory found + '/' + the name as typed
  not_found, // empty, not Shift-JIS, a missing or ambiguous component, an
             // ambiguous last name, a trailing separator
};

PathLookup resolve_dos_path(const char* sjis_path, std::string* host_path);

// From then on (until called with false), a path that names an existing host entry exactly as it is
// written (a "\" in a name included) is that entry, before any of the
// lookup above: the command line's paths come from a shell, which has its
// own names.
void prefer_exact_host_paths(bool on = true);

// One Shift-JIS name in UTF-8; false when it has bytes that are no
// Windows-31J character.
bool sjis_name_to_utf8(const std::string& sjis, std::string* utf8);

#endif  // KANATUNE_DOS_DOS_PATH_H_
