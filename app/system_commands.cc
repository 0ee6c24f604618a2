#include "app/system_commands.h"

#include "custom/custom_data.h"
#include "screen/console.h"
#include "screen/keyboard.h"
#include "screen/path_prompt.h"
#include "screen/text_screen.h"
#include "sysfile/driver_reader.h"
#include "sysfile/driver_versions.h"
#include "sysfile/driver_writer.h"
#include "text/sjis.h"

namespace {

// The build of the driver whose path the user gives, or -1 when the prompt
// was cancelled or the file refused, with the reason on the message row.
int16_t ask_for_driver() {
  if (!prompt_path(system_file_path, "システムファイル(NECAIK1.DRV)"_sj)) return -1;
  show_guide("[処理中]"_sj);
  present_screen();
  const int16_t version = identify_driver(system_file_path);
  if (version == DRIVER_UNKNOWN) {
    show_message("正しいシステムファイルではありません。"_sj);
  } else if (version == DRIVER_FILE_FAILED) {
    show_message("読み込みに失敗しました。"_sj);
  } else if (version < 0) {
    show_message("システムファイルが見つかりません。"_sj);
  }
  return version < 0 ? -1 : version;
}

}  // namespace

void read_system_data() {
  const int16_t version = ask_for_driver();
  if (version >= 0) {
    if (load_driver_data(system_file_path, version) == DRIVER_OK) {
      show_message("システムファイル("_sj);
      put_string(driver_versions[version].display_name);
      put_string(")のカスタマイズデータを読み込みました。"_sj);
      unsaved_changes = 0;
    } else {
      show_message("読み込みに失敗しました。"_sj);
    }
  }
  clear_prompt_box();
}

void write_system_data() {
  const int16_t version = ask_for_driver();
  if (version >= 0) {
    show_message("システムファイル("_sj);
    put_string(driver_versions[version].display_name);
    put_string(")を変更します。よろしいですか?"_sj);
    show_guide("Y=変更  N=取消"_sj);
    const uint8_t answer = get_key("Y\rN\033");
    if (answer == 'Y' || answer == '\r') {
      switch (store_driver_data(system_file_path, version)) {
        case DRIVER_OK:
          show_message("カスタマイズデータを書き込みました。"_sj);
          unsaved_changes = 0;
          break;
        case DRIVER_TOO_MANY_KEYS:
          show_message("ベースキーはこれ以上設定できません(32個まで)。"_sj);
          break;
        case DRIVER_UNKNOWN:  // another file took its place during the question
          show_message("正しいシステムファイルではありません。"_sj);
          break;
        default:
          show_message("書き込みに失敗しました。"_sj);
          break;
      }
    }
  }
  clear_prompt_box();
}
