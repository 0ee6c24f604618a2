#include "testing/note_file.h"

#include <sys/stat.h>

#include <cstring>

#include "custom/custom_data.h"
#include "datafile/data_probe.h"
#include "datafile/data_reader.h"
#include "datafile/data_writer.h"
#include "text/sjis.h"

uint64_t note_hash(const char* bytes, size_t count) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (size_t i = 0; i < count; ++i) {
    h ^= static_cast<unsigned char>(bytes[i]);
    h *= 0x100000001b3ULL;
  }
  return h;
}

namespace {

// Writes the note that custom_data holds at path and fills in *file.
bool write_note_file(const std::string& path, size_t lines, NoteFile* file) {
  file->note_bytes = custom_data.note.length;
  file->note_lines = lines;
  file->note_hash = note_hash(custom_data.note.text, custom_data.note.length);
  const bool written = write_data_file(path.c_str()) == DATA_OK;
  discard_note();
  struct stat st;
  if (!written || stat(path.c_str(), &st) != 0) return false;
  file->file_bytes = static_cast<size_t>(st.st_size);
  return true;
}

}  // namespace

bool make_note_file(const std::string& path, size_t note_bytes, NoteFile* file) {
  const char* const kText = "カスタマイズの覚え書き: F6 でひらがな、F7 でカタカナ。"_sj;
  const size_t kTextBytes = std::strlen(kText);
  reset_defaults();
  discard_note();
  char line[140];
  size_t lines = 0;
  while (custom_data.note.length < note_bytes) {
    const size_t length = lines % 133;
    for (size_t i = 0; i < length; ++i) line[i] = kText[(lines + i) % kTextBytes];
    if (length > 0 && line[0] == '[') line[0] = ' ';
    line[length] = '\0';
    if (!append_note(line)) {
      discard_note();
      return false;
    }
    ++lines;
  }
  return write_note_file(path, lines, file);
}

bool make_text_note_file(const std::string& path, size_t note_bytes, NoteFile* file, const char* prefix) {
  // Spelled as codes: the extensions have no literal that stays apart.
  static const uint16_t kCodes[] = {
      'K',    'e',    'y',    ' ',    '=',    '\t',   0xB6,   0xC5,   0xC0,   0xDD,   0xB0,   0x8341,
      0x82A9, 0x82C8, 0x8ABF, 0x8E9A, 0x95CF, 0x8AB7, 0x88EA, 0x9FA0, 0xE0A0, 0xEAA4, 0x8740, 0x8754,
      0x875F, 0x8790, 0xED40, 0xEEEC, 0xFA40, 0xFA55, 0xFB9C, 0xFC4B, 0xF040, 0xF9FC, 0x8140, 0x8145,
      0x815F, 0x8193, 0x824F, 0x8260, 0x8281, 0x839F, 0x8440, 0x849F, '0',    '9',    '_',    '~',
  };
  constexpr size_t kCount = sizeof kCodes / sizeof kCodes[0];
  reset_defaults();
  discard_note();
  char line[300];
  size_t lines = 0;
  while (custom_data.note.length < note_bytes) {
    const size_t characters = lines % 97;
    size_t length = 0;
    for (const char* p = prefix; *p && length < 8; ++p) line[length++] = *p;
    for (size_t i = 0; i < characters; ++i) {
      const uint16_t code = kCodes[(lines * 7 + i) % kCount];
      if (code > 0xFF) line[length++] = static_cast<char>(code >> 8);
      line[length++] = static_cast<char>(code & 0xFF);
    }
    line[length] = '\0';
    if (!append_note(line)) {
      discard_note();
      return false;
    }
    ++lines;
  }
  return write_note_file(path, lines, file);
}
