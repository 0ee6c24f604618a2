// CONFIG.SYS read from any bytes.
//
// The input is the file. Whatever it holds, the reading ends, gives at
// least one boot choice, and each load names a line that is in the file
// (before any 0x1A) and a file that is not empty; a name it resolves to a
// path is a path of 8.3 names. Reading it twice gives the same.
#include <string>
#include <vector>

#include "image/image_path.h"
#include "sysfile/config_sys.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  write_seeds_when_asked({
      "FILES=20\r\nDEVICE=A:\\DOS\\NECAIK1.DRV\r\n",
      "DEVICEHIGH /L:1,12048;2 /S =\\OLD\\NECAIK1.DRV /K\r\ndevicehigh size=1A0 x.sys\r\nDEVICE?=Y.SYS\r\n",
      "REM x\r\n;DEVICE=A.SYS\r\n[MENU]\r\nMENUITEM=NEW, New\r\nSUBMENU=MORE\r\nMENUDEFAULT=NEW,5\r\n"
      "[COMMON]\r\nDEVICE=C.SYS\r\n[NEW]\r\nINCLUDE=MORE\r\nDEVICE=N.SYS\r\n[MORE]\r\nMENUITEM=NEW\r\n"
      "INCLUDE=NEW\r\n\x1A" "DEVICE=Z.SYS\r\n",
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const ConfigSys read = read_config_sys(bytes);
  FUZZ_CHECK(!read.choices.empty());
  const std::string text = bytes.substr(0, bytes.find('\x1A'));
  int lines = 0;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) == std::string::npos ? text.size()
                                                                                       : text.find('\n', at) + 1) {
    ++lines;
  }
  for (const ConfigChoice& c : read.choices) {
    FUZZ_CHECK(c.in_menu || read.choices.size() == 1);
    for (const ConfigLoad& l : c.loads) {
      FUZZ_CHECK(l.line >= 1 && l.line <= lines);
      FUZZ_CHECK(!l.file.empty());
      int drive;
      std::vector<std::string> names;
      if (config_file_path(l.file, &drive, &names)) {
        FUZZ_CHECK(drive >= 0 && drive < 26 && !names.empty());
        for (const std::string& n : names) {
          uint8_t entry[11];
          FUZZ_CHECK(short_name_bytes(n, entry) && n != "." && n != "..");
        }
      }
    }
  }
  const ConfigSys again = read_config_sys(bytes);
  FUZZ_CHECK(again.choices.size() == read.choices.size());
  for (size_t i = 0; i < read.choices.size(); ++i) {
    FUZZ_CHECK(again.choices[i].menu == read.choices[i].menu);
    FUZZ_CHECK(again.choices[i].loads.size() == read.choices[i].loads.size());
  }
  return 0;
}
