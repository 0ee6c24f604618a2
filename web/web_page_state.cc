#include "web/web_page_state.h"

#include <emscripten.h>

#include <cstring>
#include <new>
#include <string>

#include "cli/cli_output.h"
#include "custom/custom_data.h"
#include "dos/dos_error.h"
#include "screen/path_prompt.h"
#include "text/sjis_codec.h"

// clang-format off
EM_JS(void, web_tell_unsaved, (int unsaved), { Module.kanatuneHost.unsaved(unsaved !== 0); });
// The name the page has for the prompt of kind (0 the system file, 1 the
// data file) in UTF-8, once: -1 when it has none since the last time.
EM_JS(int, web_take_prefill, (int kind, char* buffer, int size), {
  const name = Module.kanatuneHost.takePrefill(kind);
  if (name === null) return -1;
  stringToUTF8(name, buffer, size);
  return lengthBytesUTF8(name);
});
// Why the command's file service failed, as the command line says it;
// empty when nothing failed.
EM_JS(void, web_tell_reason, (const char* reason), { Module.kanatuneHost.reason(UTF8ToString(reason)); });
// clang-format on

namespace {

void take_prefill(int kind, char* path) {
  char utf8[4 * PATH_MAX_TEXT + 1];
  const int length = web_take_prefill(kind, utf8, sizeof utf8);
  if (length < 0) return;
  std::string sjis;
  // A name the prompt cannot hold leaves it empty, never cut.
  if (length >= static_cast<int>(sizeof utf8) || !utf8_to_sjis(utf8, &sjis) || sjis.size() > PATH_MAX_TEXT) {
    sjis.clear();
  }
  std::memcpy(path, sjis.c_str(), sjis.size() + 1);
}

void tell_reason() {
  std::string why;
  try {
    if (dos_extended_error() != 0) why = file_error_reason();
  } catch (const std::bad_alloc&) {
    why.clear();
  }
  web_tell_reason(why.c_str());
  dos_clear_error();  // told once: the next command starts with none
}

}  // namespace

void trade_with_page(bool at_prompt) {
  web_tell_unsaved(unsaved_changes != 0);
  if (at_prompt) return;
  tell_reason();
  take_prefill(0, system_file_path);
  take_prefill(1, data_file_path);
}
