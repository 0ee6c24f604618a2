// The data-file reader on any bytes: it never fails on a file that can be
// read, what it takes from the file is written and read back to the same
// record without an error, and writing it with the note read again from the
// file gives the same bytes as writing what the whole read kept.
#include <cstring>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "datafile/data_probe.h"
#include "datafile/data_reader.h"
#include "datafile/data_writer.h"
#include "testing/data_files.h"
#include "testing/files.h"
#include "testing/fuzz_support.h"

namespace {

std::string in_path;
std::string out_path;
std::string copy_path;

std::string note_of(const CustomData& data) {
  return data.note.text ? std::string(data.note.text, data.note.length) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using data_test::example_file;
  using data_test::sjis_crlf;
  write_seeds_when_asked({
      example_file(),
      example_file("メモ\n  # second; line\n"),
      sjis_crlf("[KANATUNE 01.07]\n[MODE]\n入力文字幅 = 半角\n[COLOR]\n入力文字 = 白 下線 反転 下線\n"),
      sjis_crlf("[KANATUNE 01.01]\n[KEY]\n文節延長 = CTRL →\n一括確定 = F1 x\n変換戻し／クリア = esc\n"
                "[NOTE]\n[x\n\n[NOTE]\nnote\n[COLOR]\n 仮変換文節\t＝\t黄 反転 # c\n"),
      std::string("[KANATUNE 01.01]\r\n[NOTE]\r\n") + std::string(600, 'n') + "\r\n\x1A[KEY]\r\n",
  });
  in_path = fuzz_scratch_dir() + "/IN.DAT";
  out_path = fuzz_scratch_dir() + "/OUT.DAT";
  copy_path = fuzz_scratch_dir() + "/COPY.DAT";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  write_file(in_path, std::string(reinterpret_cast<const char*>(data), size));
  reset_defaults();
  discard_note();
  const int16_t read = read_data_file(in_path.c_str());
  FUZZ_CHECK(read == DATA_OK || read == DATA_SKIPPED_ERRORS);
  FUZZ_CHECK((read == DATA_OK) == (error_count == 0));
  FUZZ_CHECK((error_count == 0) == (first_error_line == 0));

  const CustomData first = custom_data;
  const std::string note = note_of(custom_data);
  FUZZ_CHECK(write_data_file(out_path.c_str()) == DATA_OK);
  FUZZ_CHECK(probe_data_file(out_path.c_str()) == PROBE_DATA_FILE);

  reset_defaults();
  discard_note();
  DataSource* source = nullptr;
  FUZZ_CHECK(open_data_source(in_path.c_str(), &source) == read);
  FUZZ_CHECK(write_data_file(copy_path.c_str(), DataTarget::data_file, source) == DATA_OK);
  close_data_source(source);
  FUZZ_CHECK(read_file(copy_path) == read_file(out_path));

  // Another record in between, so that every element must come from the file.
  custom_data.keys[3] = 0x1022;
  custom_data.modes[0] ^= 0x10;
  custom_data.colors[5] ^= 0x20;
  discard_note();
  FUZZ_CHECK(read_data_file(out_path.c_str()) == DATA_OK);
  FUZZ_CHECK(std::memcmp(custom_data.keys, first.keys, sizeof first.keys) == 0);
  FUZZ_CHECK(std::memcmp(custom_data.modes, first.modes, sizeof first.modes) == 0);
  FUZZ_CHECK(std::memcmp(custom_data.colors, first.colors, sizeof first.colors) == 0);
  // A file without a note writes one empty line for it.
  const std::string expected_note = note.empty() ? "\n" : note;
  // A note line of 511 bytes or more came in pieces, which read back as they are.
  FUZZ_CHECK(note_of(custom_data) == expected_note);
  discard_note();
  return 0;
}
