// kanatune.exe: main.cc's twin for the Windows console. The arguments come
// as UTF-8, standard output and error carry bytes as they are (no CR is
// added), and a window that Explorer opened for the program waits for a
// key before it closes.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/main_menu.h"
#include "cli/cli.h"
#include "dos/windows_files.h"
#include "machine/machine.h"
#include "terminal/terminal_machine.h"
#include "terminal/windows_console.h"

namespace {

constexpr int kRefusedStatus = 8;

std::vector<std::string> utf8_arguments() {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return args;
  for (int i = 0; i < count; ++i) args.push_back(windows_utf8(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace

int main() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args = utf8_arguments();
  if (args.empty()) args.push_back("kanatune");
  if (args.size() > 1) {
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const int status = run_command_line(static_cast<int>(args.size()), argv.data());
    std::fflush(nullptr);
    windows_wait_if_alone();
    return status;
  }
  std::string error;
  Machine* console = open_terminal_machine(error);
  if (!console) {
    std::fputs(error.c_str(), stderr);
    std::fflush(stderr);
    windows_wait_if_alone();
    return kRefusedStatus;
  }
  install_machine(console);
  kanatune_main();
}
