// CONFIG.SYS as MS-DOS reads it at boot, from the file's bytes alone: for
// each boot choice (each item of its start-up menu, or the one way through
// a file without a menu), the files its DEVICE= and DEVICEHIGH= lines load,
// with the lines' numbers. Bytes are Shift-JIS and kept as they are; any
// bytes at all give an answer, in time linear in their length.
#ifndef KANATUNE_SYSFILE_CONFIG_SYS_H_
#define KANATUNE_SYSFILE_CONFIG_SYS_H_

#include <string>
#include <vector>

struct ConfigLoad {
  std::string file;  // as the line names it: "C:\DOS\NECAIK1.DRV", "NECAIK1.DRV"
  int line;          // physical, from 1
  bool ask;          // DEVICE?=: asked at boot
};

struct ConfigChoice {
  bool in_menu;       // false for a file without a start-up menu
  std::string menu;   // the item as the menu shows it: its text, else its block's name
  std::vector<ConfigLoad> loads;  // in the order they are loaded
};

struct ConfigSys {
  std::vector<ConfigChoice> choices;  // at least one
  // More menus and blocks than are worth following: the choices read so
  // far stand, the rest were not read.
  bool read_in_part = false;
};

ConfigSys read_config_sys(const std::string& bytes);

// A file named on a DEVICE line, as the boot drive finds it: *drive the
// letter's index (0 for A:, the boot drive when none is given), *names the
// upper-cased names from the root, "." and ".." taken out. False for a name
// that no file can have.
bool config_file_path(const std::string& file, int* drive, std::vector<std::string>* names);

#endif  // KANATUNE_SYSFILE_CONFIG_SYS_H_
