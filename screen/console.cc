#include "screen/console.h"

#include "machine/machine.h"
#include "screen/text_screen.h"

namespace {

// The device words of handles 0 and 1 as set_raw_mode found them, handle
// 0 in the low half: one word, which no optimizer splits into a variable
// per handle that the reset between tests would not know by name.
uint32_t saved_info;

uint16_t saved_word(int handle) { return static_cast<uint16_t>(saved_info >> (16 * handle)); }

bool twenty_line_mode() { return machine().work_area_byte(kWorkAreaLineMode) & 0x01; }

}  // namespace

void con_putc(uint8_t byte) { machine().write_console_byte(byte); }

void con_puts(const char* bytes) {
  for (const char* p = bytes; *p; ++p) con_putc(static_cast<uint8_t>(*p));
}

void beep() { con_putc(0x07); }

void present_screen() { machine().present_screen(); }

void sync_cursor() {
  con_putc(0x1B);
  con_putc('=');
  con_putc(static_cast<uint8_t>(get_row() + 0x20));
  con_putc(static_cast<uint8_t>(get_col() + 0x20));
}

void set_cursor_visible(bool on) { con_puts(on ? "\033[>5l" : "\033[>5h"); }

int16_t line_count() { return static_cast<int16_t>(machine().work_area_byte(kWorkAreaLastLine) + 1); }

void set_lines(int16_t n) {
  if (twenty_line_mode() && n >= 24) con_puts("\033[>3l");
  if (!twenty_line_mode() && n <= 20) con_puts("\033[>3h");
  if (line_count() > n) con_puts("\033[>1l");
  if (line_count() < n) con_puts("\033[>1h");
}

uint16_t device_info(int handle, int subfunction, uint16_t value) {
  return machine().device_info(handle, subfunction, value);
}

void set_raw_mode(bool on) {
  if (on) {
    saved_info = 0;
    for (int h = 0; h < 2; ++h) {
      saved_info |= uint32_t{device_info(h, 0, 0)} << (16 * h);
      if (saved_word(h) & kDeviceIsDevice) device_info(h, 1, saved_word(h) | kDeviceRaw);
    }
  } else {
    for (int h = 0; h < 2; ++h) device_info(h, 1, static_cast<uint16_t>(saved_word(h) & ~kDeviceRaw));
  }
}
