#include "web/web_machine.h"

#include <emscripten.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/console_state.h"
#include "terminal/key_queue.h"
#include "machine/vram.h"
#include "terminal/term_keys.h"
#include "terminal/term_output.h"
#include "web/web_page_state.h"

// The page's side, in web/page/kanatune.js.
// clang-format off
EM_JS(void, web_write, (const char* bytes, int length), {
  Module.kanatuneHost.write(HEAPU8.slice(bytes, bytes + length));
});
EM_JS(void, web_bell, (), { Module.kanatuneHost.bell(); });
EM_JS(void, web_exited, (int status), { Module.kanatuneHost.exited(status); });
// The program has ended: it waits for nothing that will ever come, and the
// page stays as it is.
EM_ASYNC_JS(void, web_halt, (), { await new Promise(() => {}); });
// Waits for what the user types, up to size bytes; after timeout_ms (when
// not negative) with nothing. Before waiting the page hands back the files
// the program has written.
EM_ASYNC_JS(int, web_read, (uint8_t* buffer, int size, int timeout_ms), {
  const bytes = await Module.kanatuneHost.read(size, timeout_ms);
  HEAPU8.set(bytes, buffer);
  return bytes.length;
});
// clang-format on

namespace {

class WebMachine : public Machine {
 public:
  WebMachine() {
    // xterm.js speaks UTF-8; the page gives it the widths of a Japanese
    // terminal, the East Asian Ambiguous wide.
    parser_.charset = TermCharset::utf8;
    presenter_.charset = TermCharset::utf8;
    presenter_.ambiguous_known = true;
    presenter_.ambiguous_wide = true;
  }

  KeyEvent read_key() override {
    KeyEvent key;
    while (!key_queue_take_key(queue_, &key)) wait_for_input(false);
    return key;
  }

  uint8_t read_console_byte() override {
    for (;;) {
      uint8_t byte;
      switch (key_queue_take_console_byte(queue_, &byte)) {
        case ConsoleTake::byte: return byte;
        case ConsoleTake::refused: web_bell(); break;  // a character Shift-JIS lacks
        case ConsoleTake::none: wait_for_input(true); break;
      }
    }
  }

  void write_console_byte(uint8_t byte) override {
    if (console_feed(console_, byte) == ConsoleEffect::bell) web_bell();
  }

  void present_screen() override { present(false); }

  // Both standard handles are the console.
  uint16_t device_info(int handle, int subfunction, uint16_t value) override {
    if (handle < 0 || handle > 1) return 0;
    if (subfunction == 1) raw_[handle] = value & kDeviceRaw;
    return static_cast<uint16_t>(0x80D3 | (raw_[handle] ? kDeviceRaw : 0));
  }

  uint8_t work_area_byte(uint16_t address) override { return console_work_area_byte(console_, address); }

  [[noreturn]] void exit_process(int status) override {
    present(false);
    std::string out = "\033[0m\033[?25h";
    out += term_user_cursor(presenter_);
    web_write(out.data(), static_cast<int>(out.size()));
    web_exited(status);
    for (;;) web_halt();
  }

 private:
  void present(bool editing) {
    std::string out;
    term_present_console(presenter_, frame_, &presented_generation_, console_, editing, out);
    if (!out.empty()) web_write(out.data(), static_cast<int>(out.size()));
  }

  // Shows the screen, then waits for input (or for the time a begun
  // sequence may take) and decodes it.
  void wait_for_input(bool console) {
    present(console);
    trade_with_page(console);
    uint8_t buffer[256];
    const int n = web_read(buffer, sizeof buffer, term_keys_wait_ms(parser_));
    trade_with_page(console);  // what the page did meanwhile, for the keys to come
    std::vector<TermKey> keys;
    if (n == 0) {
      term_keys_timeout(parser_, keys);
    } else {
      for (int i = 0; i < n; ++i) term_keys_feed(parser_, buffer[i], keys);
    }
    // Nothing was asked of the terminal: a reply is only keys typed.
    parser_.has_report = parser_.has_kitty_reply = parser_.has_cursor_style = false;
    for (const TermKey& k : keys) key_queue_put(queue_, k);
  }

  TermKeyParser parser_;
  TermPresenter presenter_;
  TermFrame frame_;
  ConsoleState console_;
  KeyQueue queue_;
  uint32_t presented_generation_ = 0;
  bool raw_[2] = {false, false};
};

}  // namespace

Machine* open_web_machine() {
  static WebMachine machine;
  return &machine;
}
