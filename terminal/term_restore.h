// The terminal given back as it was, however the process ends: its
// settings (termios) kept from before the program and put back, the bytes
// that undo what the program sent, the signals that end or stop the process
// caught to do so first. Stopped and continued, the program takes the
// terminal again through the flags read here.
#ifndef KANATUNE_TERMINAL_TERM_RESTORE_H_
#define KANATUNE_TERMINAL_TERM_RESTORE_H_

#include <termios.h>

#include <cstddef>
#include <string>

// Takes charge of the controlling terminal fd, whose settings before the
// program are start: installs the signal handlers and the exit hook. False
// when the wake-up pipe cannot be made.
bool term_restore_start(int tty, const termios& start);

// Switches the controlling terminal raw: every byte passes, CTRL+C, CTRL+Z,
// CTRL+S and CTRL+Q included, CR and LF apart, nothing added on output.
void term_restore_raw();

// Handle 0 or 1 on another terminal than the controlling one: raw or as it
// was; its settings before are kept and given back with the others.
void term_restore_other_terminal(int handle, bool raw);

// The bytes a signal or a stop sends before the settings go back: they undo
// what the program has sent and leave the cursor below the picture.
void term_restore_set_leave(const std::string& bytes);

// The normal end: sends bytes, gives the settings back; once only.
void term_restore_exit(const std::string& bytes);

// A descriptor that is readable after a signal came; term_restore_drain
// empties it.
int term_restore_wake_fd();
void term_restore_drain();

// Whether the window changed, or the process was continued after a stop
// (when the terminal may have other settings and has lost the picture),
// since the last call; left tells that the terminal was given back for
// the stop, the leave bytes sent.
bool term_restore_take_resized();
bool term_restore_take_continued(bool& left);

#endif  // KANATUNE_TERMINAL_TERM_RESTORE_H_
