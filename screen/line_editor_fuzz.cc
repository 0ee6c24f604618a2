// The line editor driven by any console bytes, twice: once on an empty
// line, then on what the first edit left. Whatever is typed, the buffer is
// never overrun, ESC gives back the text of the start, RET gives a text the
// editor could have been typed into (capitals, no control byte, no lead
// byte without its trail) that the screen shows as it is.
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/cell_text.h"
#include "machine/vram.h"
#include "screen/path_prompt.h"
#include "screen/text_screen.h"
#include "testing/fuzz_support.h"
#include "testing/program_state.h"
#include "testing/scripted_machine.h"
#include "text/sjis.h"

namespace {

constexpr int kRow = 19;
constexpr int kCol = 17;

bool well_formed(const char* text) {
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (is_lead_byte(*p)) {
      if (p[1] == '\0') return false;
      ++p;
      continue;
    }
    if (*p < 0x20 || *p == 0x7F || (*p >= 'a' && *p <= 'z')) return false;
  }
  return true;
}

// A pair of bytes that the text VRAM has a character for: leads from 0xF0
// on (user-defined and extension characters) have none.
bool has_picture(unsigned char lead, unsigned char trail) {
  return lead < 0xF0 && trail >= 0x40 && trail <= 0xFC && trail != 0x7F;
}

// The cells from the field's start hold the text, then blanks. A pair of
// bytes without a picture ends the comparison.
bool shown(const char* text, int max_length) {
  int cell = kRow * kScreenColumns + kCol;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  for (; *p; ++p, ++cell) {
    const uint16_t word = vram_text(cell);
    if (is_lead_byte(*p)) {
      if (!has_picture(p[0], p[1])) return true;
      if (!is_double_byte_word(word) || word_to_sjis(word) != (p[0] << 8 | p[1])) return false;
      ++p;
      ++cell;
    } else if (word != *p) {
      return false;
    }
  }
  for (; cell < kRow * kScreenColumns + kCol + max_length; ++cell) {
    if (vram_text(cell) != ' ') return false;
  }
  return true;
}

// One edit of buffer (max_length + 1 bytes of its own on the heap, so that
// an overrun is seen), from the screen as the prompt leaves it.
bool edit(char* buffer, int max_length) {
  const std::string before = buffer;
  locate(kRow, kCol);
  set_attr(ATTR_WHITE);
  for (int n = 0; n < max_length; ++n) put_char(' ');
  locate(kRow, kCol);
  char* result = nullptr;
  try {
    result = edit_line(buffer, max_length);
  } catch (const ScriptExhausted&) {
    return false;
  }
  FUZZ_CHECK(std::strlen(buffer) <= static_cast<size_t>(max_length));
  if (!result) {
    FUZZ_CHECK(before == buffer);
  } else {
    FUZZ_CHECK(result == buffer);
    FUZZ_CHECK(well_formed(buffer));
  }
  FUZZ_CHECK(shown(buffer, max_length));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  write_seeds_when_asked({
      std::string("\x38") + "/pc98/necaik1.drv\r" +
          "\x08\x08\x08"
          "DAT\r",
      std::string("\x38") + "\\データ\\表ソ\r"_sj +
          "\x15"
          "x\x1b",
      std::string("\x05") + "abcdefgh\r" + "\x95\x5c\x95\r",
      std::string("\x02") + "\x95\x00\x81\x40\r" + "\x7f\x01\x08\x08\r",
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int max_length = 1 + data[0] % PATH_MAX_TEXT;
  ScriptedMachine m;
  m.console(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  reset_program_state();
  char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(max_length) + 1));
  buffer[0] = '\0';
  if (edit(buffer, max_length)) edit(buffer, max_length);
  std::free(buffer);
  return 0;
}
