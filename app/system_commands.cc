#include "app/system_commands.h"

#include <new>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "image/image_file.h"
#include "screen/console.h"
#include "screen/keyboard.h"
#include "screen/path_prompt.h"
#include "screen/text_screen.h"
#include "sysfile/driver_reader.h"
#include "sysfile/driver_versions.h"
#include "sysfile/driver_writer.h"
#include "sysfile/image_drivers.h"
#include "text/sjis.h"

namespace {

// The file the command works on: the path typed, or for a disk image named
// alone the copy of the driver that boots. The prompt keeps what was typed.
std::string driver_path;

// Sets driver_path to the file meant by path: the path itself, or for a
// disk image named alone the copy of the driver that boots. DRIVER_OK, or
// DRIVER_NOT_FOUND or DRIVER_FILE_FAILED when there is none to look at.
int16_t locate_driver(const char* path) {
  driver_path = path;
  // The image is looked at first, so that it is read once, and no image
  // is a driver.
  std::vector<ImageDriver> drivers;
  switch (drivers_in_image(path, &drivers)) {
    case ImageDrivers::not_image: return DRIVER_OK;
    case ImageDrivers::not_opened: return DRIVER_NOT_FOUND;
    case ImageDrivers::damaged: return DRIVER_FILE_FAILED;
    case ImageDrivers::listed:
      // None, or several that no CONFIG.SYS tells apart: the user names
      // the one meant.
      if (size_t booted; booted_driver(drivers, &booted) == BootedDriver::one) {
        driver_path = drivers[booted].path;
        return DRIVER_OK;
      }
      return DRIVER_NOT_FOUND;
  }
  return DRIVER_NOT_FOUND;
}

// The build of the driver at path, or -1 when the file is refused, with the
// reason on the message row; DRIVER_UNKNOWN without a message where
// quiet_unknown. Where read, the driver is also read into custom_data
// through the open that identified it, and *loaded tells whether it was.
int16_t find_driver(const char* path, bool quiet_unknown, bool* loaded = nullptr) {
  show_guide("[処理中]"_sj);
  present_screen();
  int16_t version = DRIVER_NOT_FOUND;
  if (loaded) *loaded = false;
  // Memory that runs out while the driver is looked for is a read failure.
  try {
    version = locate_driver(path);
    if (version == DRIVER_OK && loaded) {
      *loaded = read_driver(driver_path.c_str(), &version) == DRIVER_OK;
    } else if (version == DRIVER_OK) {
      version = identify_driver(driver_path.c_str());
    }
  } catch (const std::bad_alloc&) {
    version = DRIVER_FILE_FAILED;
  }
  if (version == DRIVER_UNKNOWN) {
    if (quiet_unknown) return DRIVER_UNKNOWN;
    show_message("正しいシステムファイルではありません。"_sj);
  } else if (version == DRIVER_FILE_FAILED) {
    show_message("読み込みに失敗しました。"_sj);
  } else if (version < 0) {
    show_message("システムファイルが見つかりません。"_sj);
  }
  return version < 0 ? -1 : version;
}

// The build of the driver whose path the user gives, or -1 when the prompt
// was cancelled or the file refused, with the reason on the message row.
int16_t ask_for_driver(bool to_write, bool* loaded = nullptr) {
  if (!prompt_path(system_file_path, "システムファイル(NECAIK1.DRV)"_sj)) return -1;
  if (to_write) image_session_will_write(system_file_path);
  return find_driver(system_file_path, false, loaded);
}

// What the read of a driver of that build came to, on the message row.
void say_loaded(int16_t version, bool loaded) {
  if (version >= 0) {
    if (loaded) {
      show_message("システムファイル("_sj);
      put_string(driver_versions[version].display_name);
      put_string(")のカスタマイズデータを読み込みました。"_sj);
      unsaved_changes = 0;
    } else {
      show_message("読み込みに失敗しました。"_sj);
    }
  }
}

}  // namespace

void read_system_data() {
  const ImageSession session;
  bool loaded = false;
  const int16_t version = ask_for_driver(false, &loaded);
  say_loaded(version, loaded);
  clear_prompt_box();
}

bool read_system_data_at(const char* path) {
  bool loaded = false;
  const int16_t version = find_driver(path, true, &loaded);
  if (version == DRIVER_UNKNOWN) return false;
  say_loaded(version, loaded);
  return true;
}

void write_system_data() {
  // The image is held for writing from the look at the driver to the
  // write: no other writer comes between them, the question included.
  const ImageSession session;
  const int16_t version = ask_for_driver(true);
  if (version >= 0) {
    show_message("システムファイル("_sj);
    put_string(driver_versions[version].display_name);
    put_string(")を変更します。よろしいですか?"_sj);
    show_guide("Y=変更  N=取消"_sj);
    const uint8_t answer = get_key("Y\rN\033");
    if (answer == 'Y' || answer == '\r') {
      switch (store_driver_data(driver_path.c_str(), version)) {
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
          // An emulator holding the image would write its old sectors back.
          show_message(image_failure() == ImageFailure::in_use ? "イメージファイルは他のプログラムが使用中です。"_sj
                                                               : "書き込みに失敗しました。"_sj);
          break;
      }
    }
  }
  clear_prompt_box();
}
