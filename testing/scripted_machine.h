// The machine the tests run the program on: keys and console bytes come from
// a script, console output is recorded, the process end is observable.
#ifndef KANATUNE_TESTING_SCRIPTED_MACHINE_H_
#define KANATUNE_TESTING_SCRIPTED_MACHINE_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "machine/console_state.h"
#include "machine/machine.h"

// Thrown by exit_process: the program ended with this status.
struct ProcessExit {
  int status;
};

// Thrown when the program waits for input the script does not hold (or holds
// a key where the program reads a console byte, or the other way round).
struct ScriptExhausted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ScriptedMachine : public Machine {
 public:
  // Installs itself; the destructor uninstalls.
  ScriptedMachine();
  ~ScriptedMachine() override;

  // Script: keys for the keyboard BIOS.
  void key(uint8_t code, uint8_t scan = 0x7F);
  void keys(std::string_view codes);  // one key per byte
  void up() { key(0, 0x3A); }
  void left() { key(0, 0x3B); }
  void right() { key(0, 0x3C); }
  void down() { key(0, 0x3D); }
  // Script: bytes for MS-DOS console input.
  void console(std::string_view bytes);
  bool script_empty() const { return script_.empty(); }

  // The console as the program left it.
  ConsoleState console_state;
  // Device information of handles 0 and 1 (bit 7: a device).
  uint16_t handle_info[2] = {0x80D3, 0x80D3};
  // Every byte the program sent through fast console output.
  std::string output;
  int bells() const;
  // Called each time the program waits for a key, before the key is taken:
  // lets a test look at the screen as the user would see it then.
  std::function<void()> on_key_wait;
  // Called on each present_screen, and how many there were.
  std::function<void()> on_present;
  int presents = 0;

  // Calls fn and returns the exit status, or -1 when fn returned.
  template <typename Fn>
  int run(Fn&& fn) {
    try {
      fn();
    } catch (const ProcessExit& e) {
      return e.status;
    }
    return -1;
  }

  KeyEvent read_key() override;
  uint8_t read_console_byte() override;
  void write_console_byte(uint8_t byte) override;
  void present_screen() override;
  uint16_t device_info(int handle, int subfunction, uint16_t value) override;
  uint8_t work_area_byte(uint16_t address) override;
  [[noreturn]] void exit_process(int status) override;

 private:
  struct Entry {
    bool is_key;
    KeyEvent key;
    uint8_t byte;
  };
  std::deque<Entry> script_;
};

#endif  // KANATUNE_TESTING_SCRIPTED_MACHINE_H_
