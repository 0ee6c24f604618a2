// A data file with a note of many megabytes, written by the program itself,
// for the benchmarks and the round-trip test.
#ifndef KANATUNE_TESTING_NOTE_FILE_H_
#define KANATUNE_TESTING_NOTE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

struct NoteFile {
  size_t file_bytes = 0;
  size_t note_bytes = 0;
  size_t note_lines = 0;
  uint64_t note_hash = 0;
};

// FNV-1a of the bytes: enough to tell whether a note read back is the one
// written, without a second copy of it.
uint64_t note_hash(const char* bytes, size_t count);

// Writes the defaults with a note of at least note_bytes at path, through
// write_data_file. Its lines are of every length from 0 to 132 bytes, Shift-JIS
// text and ASCII, none starting with "[" and none of 511 bytes or more, so
// that the file reads back to the same note. The note is discarded again.
bool make_note_file(const std::string& path, size_t note_bytes, NoteFile* file);

// The same with lines of whole characters only, each one that iconv's CP932
// converts: ASCII and a TAB, half-width katakana, kanji of both levels, the
// NEC and IBM extensions and the user-defined area. Such a note converts
// as a whole, so that a converter can be measured against it. Each line
// starts with prefix: notes of two prefixes share no line.
bool make_text_note_file(const std::string& path, size_t note_bytes, NoteFile* file, const char* prefix = "");

#endif  // KANATUNE_TESTING_NOTE_FILE_H_
