// kanatune.exe: main.cc's twin for the Windows console. The arguments come
// as UTF-8, standard output and error carry bytes as they are (no CR is
// added), a file named alone (dropped on the program) opens the screens
// with it read, and a window that Explorer opened for the program waits
// for a key before it closes.
// Before windows.h, whose macros take its names (MOD_SHIFT).
#include "custom/custom_data.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/main_menu.h"
#include "cli/cli.h"
#include "dos/windows_files.h"
#include "machine/machine.h"
#include "terminal/terminal_machine.h"
#include "terminal/windows_console.h"
#include "text/sjis_codec.h"

namespace {

constexpr int kRefusedStatus = 8;

// A file named alone, as Explorer gives one dropped on the program or
// opened with it: not a command, not an option, but a file that is there.
bool names_a_file_alone(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[1].empty() || args[1][0] == '-') return false;
  for (const char* command : {"show", "convert", "check", "diff", "help", "version"}) {
    if (args[1] == command) return false;
  }
  std::wstring wide;
  if (!windows_wide_path(args[1].c_str(), &wide)) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The screens start in the file's folder, with its name at the prompts,
// which hold 56 bytes: Explorer's paths are longer.
std::string enter_folder_of(const std::string& utf8) {
  std::wstring wide;
  windows_wide_path(utf8.c_str(), &wide);
  const size_t slash = wide.find_last_of(L"\\/");
  if (slash != std::wstring::npos) {
    const std::wstring folder = wide.substr(0, slash + 1);
    if (SetCurrentDirectoryW(folder.c_str())) wide = wide.substr(slash + 1);
  }
  std::string sjis;
  if (!utf8_to_sjis(windows_utf8(wide.c_str()), &sjis)) return {};
  return sjis;
}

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
  windows_console_text_start();
  std::atexit(windows_console_text_end);
  std::vector<std::string> args = utf8_arguments();
  if (args.empty()) args.push_back("kanatune");
  std::string given;
  if (names_a_file_alone(args)) {
    given = enter_folder_of(args[1]);
    args.resize(1);
  }
  if (args.size() > 1) {
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const int status = run_command_line(static_cast<int>(args.size()), argv.data());
    windows_console_text_end();
    windows_wait_if_alone();
    return status;
  }
  std::string error;
  Machine* console = open_terminal_machine(error, [] { return unsaved_changes != 0; });
  if (!console) {
    std::fputs(error.c_str(), stderr);
    windows_console_text_end();
    windows_wait_if_alone();
    return kRefusedStatus;
  }
  install_machine(console);
  if (!given.empty()) kanatune_main_with_file(given.c_str());
  kanatune_main();
}
