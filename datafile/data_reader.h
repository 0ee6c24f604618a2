// Reading a data file into CustomData: every entry that is understood is
// applied, every wrong one is counted and skipped.
#ifndef KANATUNE_DATAFILE_DATA_READER_H_
#define KANATUNE_DATAFILE_DATA_READER_H_

#include <cstddef>
#include <cstdint>

#include "custom/custom_data.h"
#include "files/text_stream.h"

enum Section : int16_t {
  SECTION_NONE = 0,
  SECTION_NOTE = 1,
  SECTION_MODE = 2,
  SECTION_KEY = 3,
  SECTION_COLOR = 4,
};

// The names an entry line's first token is looked up in.
struct SectionTable {
  const char* const* names;  // nullptr for SECTION_NONE and SECTION_NOTE
  int16_t count;
};

constexpr size_t LINE_BUFFER_SIZE = 512;   // a line piece of 511 bytes and NUL
constexpr size_t TOKEN_BUFFER_SIZE = 128;  // a token of 127 bytes and NUL

extern char token_buffer[TOKEN_BUFFER_SIZE];

// The errors of the last read and the number of the line (from 1, every
// line piece counted) of the first one; 0 when there was none. Both stop at
// 65535 rather than wrap.
extern uint16_t error_count;
extern uint16_t first_error_line;

// Reads path into custom_data: DATA_OK, DATA_SKIPPED_ERRORS, or DATA_FAILED
// when it cannot be opened or a read fails part way; custom_data is then
// exactly as it was. Leaves unsaved_changes alone.
int16_t read_data_file(const char* path);
// read_data_file whose note may take at most note_limit bytes of memory:
// DATA_TOO_LARGE, custom_data as it was, when it would take more.
int16_t read_data_file(const char* path, size_t note_limit);
// read_data_file that keeps none of the note's lines: they are counted as
// they pass, so that the memory a read takes does not grow with the note
// (kanatune check, which reports only the faulty lines).
int16_t scan_data_file(const char* path);

// Whether every byte of the file read was Shift-JIS text, and whether any
// was not ASCII, as the read saw them on the way; known is false when it
// could not tell (a 0x1A ended the text before the file's end, or a read
// failed).
struct SjisSeen {
  bool known = false;
  bool sjis = false;
  bool high = false;
};
int16_t scan_data_file(const char* path, SjisSeen* seen);

// A data file read to be written out again, its note not held: every
// other section goes into custom_data as read_data_file puts it (the same
// statuses, errors and observer), the note is left in the file, which
// stays open and locked against writers until closed. Where the file has
// no [NOTE] section, the note is custom_data's, as after read_data_file.
struct DataSource;
// DATA_OK or DATA_SKIPPED_ERRORS with *source open; DATA_FAILED, custom_data
// as it was, *source null.
int16_t open_data_source(const char* path, DataSource** source, SjisSeen* seen = nullptr);
bool data_source_has_note(const DataSource* source);
// The lines read_data_file would keep of the note, read again from the
// file and written to out as text_write writes them; *any_line says
// whether there was one. DATA_OK, or DATA_FAILED when the file could not be
// read again (data_source_read_failed tells) or out refused.
int16_t copy_data_source_note(DataSource* source, TextWriter* out, bool* any_line);
bool data_source_read_failed(const DataSource* source);
void close_data_source(DataSource* source);

// A data file that can be read only once (a stream): nothing is read yet.
// Its one read comes when copy_data_source_note copies its note as it
// comes (each [NOTE] section taking back what the one before it wrote), or
// at finish_data_source, which reads it without its note; custom_data is
// then as open_data_source leaves it, and data_source_read_status gives
// the read's status. A second copy fails. DATA_OK with *source open, or
// DATA_FAILED.
int16_t open_stream_source(const char* path, DataSource** source);
bool data_source_streams(const DataSource* source);
int16_t finish_data_source(DataSource* source);
int16_t data_source_read_status(const DataSource* source);

// The token at *cursor in token_buffer, the cursor moved past it; nullptr at
// the end of the line or at a comment, where the cursor then stays.
const char* next_token(const char** cursor);

// Starts the section that a header line opens, resetting its part of
// custom_data; table receives the section's names.
Section begin_section(const char* line, SectionTable* table);

// Appends line and LF to the note; false when memory ran out, the note
// then unchanged.
bool append_note(const char* line);

// MOD_SHIFT, MOD_GRPH or MOD_CTRL for "SHIFT", "GRPH" or "CTRL", else 0.
KeyCode modifier_word(const char* text);

// Why a line counts as an error, for a caller that wants every one and not
// only the count (kanatune check). FAULT_UNKNOWN_SECTION is never counted:
// the header opens no section and the lines after it are ignored.
enum DataFault : int16_t {
  FAULT_NONE = 0,
  FAULT_NO_NAME,            // only blanks or a comment
  FAULT_UNKNOWN_NAME,       // the section has no item of that name
  FAULT_NO_VALUE,           // nothing after the separator
  FAULT_UNKNOWN_OPTION,     // not an option of that setting
  FAULT_NO_KEY_NAME,        // a modifier word with no key after it
  FAULT_UNKNOWN_KEY,
  FAULT_UNKNOWN_COLOR,
  FAULT_UNKNOWN_ATTRIBUTE,  // after the colour, which is still set
  FAULT_EXTRA_TEXT,         // after a complete value, which is still set
  FAULT_UNKNOWN_SECTION,
};

// Told of every error as it is counted, and of every header line that
// opens no section; nullptr (the default) tells no one.
using DataFaultObserver = void (*)(uint32_t line_number, DataFault fault);
extern DataFaultObserver data_fault_observer;

void count_error(uint32_t line_number, DataFault fault);

#endif  // KANATUNE_DATAFILE_DATA_READER_H_
