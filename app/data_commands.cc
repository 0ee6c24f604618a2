#include "app/data_commands.h"

#include <cstdio>

#include "custom/custom_data.h"
#include "datafile/data_probe.h"
#include "datafile/data_reader.h"
#include "datafile/data_writer.h"
#include "files/dos_file.h"
#include "image/image_file.h"
#include "screen/console.h"
#include "screen/keyboard.h"
#include "screen/path_prompt.h"
#include "screen/text_screen.h"
#include "text/sjis.h"

namespace {

void show_read_errors() {
  show_message("ファイル中に誤りがあります"_sj);
  char counts[64];
  std::snprintf(counts, sizeof counts, "(個数=%d, 先頭行=%d)"_sj, static_cast<int>(error_count),
                static_cast<int>(first_error_line));
  put_string(counts);
  put_string("。無視して処理を続行しました。"_sj);
}

void read_data(const char* path) {
  show_guide("[処理中]"_sj);
  present_screen();
  switch (probe_data_file(path)) {
    case PROBE_OTHER_FILE:
      show_message("KANATUNEのデータファイルではありません。"_sj);
      return;
    case PROBE_NO_FILE:
      show_message("データファイルが見つかりません。"_sj);
      return;
    case DATA_FAILED:
      show_message("読み込みに失敗しました。"_sj);
      return;
    default:
      break;
  }
  switch (read_data_file(path)) {
    case DATA_OK:
      show_message("カスタマイズデータを読み込みました。"_sj);
      unsaved_changes = 0;
      break;
    case DATA_SKIPPED_ERRORS:
      show_read_errors();
      unsaved_changes = 0;
      break;
    default:
      show_message("読み込みに失敗しました。"_sj);
      break;
  }
}

// A file that may be written but not read is there all the same; the host
// lets such a file exist, and writing would replace it unseen.
bool unreadable_file_there(const char* path) {
  const int handle = dos_open(path, OpenMode::write);
  if (handle < 0) return false;
  dos_close(handle);
  return true;
}

void write_data() {
  show_guide("[処理中]"_sj);
  present_screen();
  // A file that appears at the name meanwhile is looked at again, as if it
  // had been there from the start.
  for (int probes = 0; probes < 3; ++probes) {
    DataTarget target = DataTarget::new_file;
    switch (probe_data_file(data_file_path)) {
      case PROBE_NO_FILE:
        if (!unreadable_file_there(data_file_path)) break;
        [[fallthrough]];  // not known to be a data file
      case PROBE_OTHER_FILE:
        // Whatever else is there is never overwritten.
        show_message("KANATUNEのデータファイルではありません。"_sj);
        return;
      case DATA_FAILED:
        show_message("読み込みに失敗しました。"_sj);
        return;
      case PROBE_DATA_FILE: {
        show_message("データファイルがすでに存在します。書き込んでよろしいですか?"_sj);
        show_guide("Y=書込  N=取消"_sj);
        const uint8_t answer = get_key("Y\rN\033");
        if (answer == 'N' || answer == '\033') return;
        target = DataTarget::data_file;
        break;
      }
      default:
        break;
    }
    switch (write_data_file(data_file_path, target)) {
      case DATA_OK:
        show_message("データファイルに書き込みました。"_sj);
        unsaved_changes = 0;
        return;
      case DATA_NAME_TAKEN:
        continue;
      case PROBE_OTHER_FILE:
        show_message("KANATUNEのデータファイルではありません。"_sj);
        return;
      default:
        show_message(image_failure() == ImageFailure::in_use ? "イメージファイルは他のプログラムが使用中です。"_sj
                                                             : "書き込みに失敗しました。"_sj);
        return;
    }
  }
  show_message("書き込みに失敗しました。"_sj);
}

}  // namespace

void read_data_command() {
  if (prompt_path(data_file_path, "データファイル"_sj)) {
    const ImageSession session;
    read_data(data_file_path);
  }
  clear_prompt_box();
}

void read_data_at(const char* path) { read_data(path); }

void write_data_command() {
  if (prompt_path(data_file_path, "データファイル"_sj)) {
    // The image is held for writing from the first look to the write.
    const ImageSession session(data_file_path);
    write_data();
  }
  clear_prompt_box();
}
