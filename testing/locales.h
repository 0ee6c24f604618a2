// Locales the tests need and a clean machine may not have (EUC-JP,
// Shift-JIS, ISO-8859-1), compiled with localedef into a directory of
// their own: a child started with LOCPATH set to it finds them.
//
//   TestLocales locales;
//   if (!locales.add("ja_JP", "EUC-JP", "ja_JP.eucJP")) GTEST_SKIP();
//   setenv("LOCPATH", locales.path().c_str(), 1);
#ifndef KANATUNE_TESTING_LOCALES_H_
#define KANATUNE_TESTING_LOCALES_H_

#include <cstdlib>
#include <string>

#include "testing/temp_dir.h"
#include "testing/tmux_session.h"

class TestLocales {
 public:
  // Compiles the locale from its source and character map; false when
  // this machine cannot (no localedef, no locale sources).
  bool add(const std::string& source, const std::string& charmap, const std::string& name) {
    if (dir_.path().empty()) return false;
    const std::string command = "localedef --no-warnings=ascii -i " + TmuxSession::quote(source) +
                                " -f " + TmuxSession::quote(charmap) + " " +
                                TmuxSession::quote(dir_ / name) + " > /dev/null 2>&1";
    std::system(command.c_str());
    return std::system(("LOCPATH=" + TmuxSession::quote(dir_.path()) + " LC_ALL=" +
                        TmuxSession::quote(name) + " locale charmap 2>/dev/null | grep -qv ANSI")
                           .c_str()) == 0;
  }
  const std::string& path() const { return dir_.path(); }

 private:
  TestTempDir dir_;
};

#endif  // KANATUNE_TESTING_LOCALES_H_
