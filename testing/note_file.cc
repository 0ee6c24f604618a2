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
