// Key input: command keys through the keyboard BIOS, folded onto the
// letters H J K L (left, down, up, right); free text byte by byte through
// the MS-DOS console.
#ifndef KANATUNE_SCREEN_KEYBOARD_H_
#define KANATUNE_SCREEN_KEYBOARD_H_

#include <cstdint>

// The folded code of a BIOS key: arrows to K H L J, a..z upper-cased, the
// control-key aliases folded; 0 for a key without a character.
uint8_t fold_key(uint8_t scan, uint8_t code);

// Waits for a key whose folded code is in the allowed set and returns it.
uint8_t get_key(const char* allowed);

// One byte of console input, waiting, no echo.
uint8_t get_dos_char();

#endif  // KANATUNE_SCREEN_KEYBOARD_H_
