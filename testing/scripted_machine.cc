/*
 * Plays keyboard and console to the program from one queue and records what it writes. Keys and
 * console bytes share that queue, so a test must script them in the order the program will ask for
 * them; a read of the wrong kind throws and leaves the entry in place.
 */
#include "testing/scripted_machine.h"

#include <algorithm>

ScriptedMachine::ScriptedMachine() { install_machine(this); }

ScriptedMachine::~ScriptedMachine() { install_machine(nullptr); }

void ScriptedMachine::key(uint8_t code, uint8_t scan) {
  script_.push_back(Entry{true, KeyEvent{scan, code}, 0});
}

void ScriptedMachine::keys(std::string_view codes) {
  for (char c : codes) key(static_cast<uint8_t>(c));
}

void ScriptedMachine::console(std::string_view bytes) {
  for (char c : bytes) script_.push_back(Entry{false, KeyEvent{}, static_cast<uint8_t>(c)});
}

int ScriptedMachine::bells() const {
  return static_cast<int>(std::count(output.begin(), output.end(), '\a'));
}

KeyEvent ScriptedMachine::read_key() {
  // Runs before the queue is examined, so the callback may still add the key about to be read.
  if (on_key_wait) on_key_wait();
  if (script_.empty()) throw ScriptExhausted("the program waits for a key; the script is empty");
  if (!script_.front().is_key)
    throw ScriptExhausted("the program waits for a key; the script holds a console byte");
  KeyEvent k = script_.front().key;
  script_.pop_front();
  return k;
}

uint8_t ScriptedMachine::read_console_byte() {
  if (script_.empty())
    throw ScriptExhausted("the program waits for a console byte; the script is empty");
  if (script_.front().is_key)
    throw ScriptExhausted("the program waits for a console byte; the script holds a key");
  uint8_t b = script_.front().byte;
  script_.pop_front();
  return b;
}

void ScriptedMachine::write_console_byte(uint8_t byte) {
  output += static_cast<char>(byte);
  // The same byte also updates console_state, from which work_area_byte answers.
  console_feed(console_state, byte);
}

void ScriptedMachine::present_screen() {
  ++presents;
  if (on_present) on_present();
}

uint16_t ScriptedMachine::device_info(int handle, int subfunction, uint16_t value) {
  if (handle < 0 || handle > 1) return 0;
  // Subfunction 1 stores the value first, so the new setting is returned; others just read.
  if (subfunction == 1) handle_info[handle] = value;
  return handle_info[handle];
}

uint8_t ScriptedMachine::work_area_byte(uint16_t address) {
  return console_work_area_byte(console_state, address);
}

// Throwing unwinds the program's stack back to run, which returns the status.
void ScriptedMachine::exit_process(int status) { throw ProcessExit{status}; }
