// The machine under the program: the PC-9801 keyboard BIOS, the MS-DOS
// console services and the process end. The text VRAM is in machine/vram.h and
// the file services in files/dos_file.h. One machine is installed at a time:
// the terminal machine in kanatune, the scripted machine in the tests.
#ifndef KANATUNE_MACHINE_MACHINE_H_
#define KANATUNE_MACHINE_MACHINE_H_

#include <cstdint>

// One key as the keyboard BIOS (interrupt 18h, function 00h) reports it.
struct KeyEvent {
  uint8_t scan;  // PC-9801 scan code
  uint8_t code;  // character code, 0 for keys without a character
};

// BIOS work-area addresses (segment 0) that the program reads.
constexpr uint16_t kWorkAreaLineMode = 0x053C;  // bit 0: 20-line mode
constexpr uint16_t kWorkAreaLastLine = 0x0712;  // last console line, from 0

// IOCTL device information bits.
constexpr uint16_t kDeviceIsDevice = 0x0080;
constexpr uint16_t kDeviceRaw = 0x0020;

class Machine {
 public:
  virtual ~Machine() = default;

  // Waits for a key. The screen is shown as it stands before waiting.
  virtual KeyEvent read_key() = 0;
  // MS-DOS function 07h: one byte of console input, waiting, no echo.
  virtual uint8_t read_console_byte() = 0;
  // Interrupt 29h: one byte to the console, escape sequences interpreted.
  virtual void write_console_byte(uint8_t byte) = 0;
  // Shows the screen as it stands. On the PC-9801 the VRAM is the picture;
  // a terminal gets it when the program waits for input, and through this
  // before work that may take a while.
  virtual void present_screen() = 0;
  // MS-DOS function 44h, subfunction 0 (get) or 1 (set), on handle 0 or 1;
  // returns the device information word the call leaves.
  virtual uint16_t device_info(int handle, int subfunction, uint16_t value) = 0;
  // A byte of the BIOS work area at segment 0.
  virtual uint8_t work_area_byte(uint16_t address) = 0;
  // Ends the process with the status.
  [[noreturn]] virtual void exit_process(int status) = 0;
};

void install_machine(Machine* machine);
Machine& machine();

#endif  // KANATUNE_MACHINE_MACHINE_H_
