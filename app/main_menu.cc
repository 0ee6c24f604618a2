#include "app/main_menu.h"

#include <cstring>

#include "custom/custom_data.h"
#include "custom/program_id.h"
#include "app/data_commands.h"
#include "app/journal_notice.h"
#include "image/image_file.h"
#include "machine/machine.h"
#include "screen/path_prompt.h"
#include "screen/console.h"
#include "screen/keyboard.h"
#include "screen/text_screen.h"
#include "editing/editing_screens.h"
#include "app/system_commands.h"
#include "text/line_chars.h"
#include "text/sjis.h"

int16_t saved_lines;

const MenuEntry main_menu[MENU_ENTRIES] = {
    {0, 7, 1, "《 初期環境設定           》"_sj, edit_modes},
    {2, 0, 2, "《 操作キーカスタマイズ   》"_sj, edit_keys},
    {4, 1, 3, "《 表示色カスタマイズ     》"_sj, edit_colors},
    {6, 2, 4, "《 システムデータ読み出し 》"_sj, read_system_data},
    {8, 3, 5, "《 システムデータ書き込み 》"_sj, write_system_data},
    {10, 4, 6, "《 データファイル読み出し 》"_sj, read_data_command},
    {12, 5, 7, "《 データファイル書き込み 》"_sj, write_data_command},
    {14, 6, 0, "《 終了                   》"_sj, exit_command},
};

namespace {

constexpr char kCredit[] = " Rebuilt for POSIX terminals";
static_assert(sizeof kCredit - 1 == 28, "the credit line fills columns 50 to 77");

void locate_entry(int index) { locate(static_cast<int16_t>(main_menu[index].row + 3), MENU_COLUMN); }

}  // namespace

namespace {

const char* file_to_read = nullptr;

void read_start_file(const char* path) {
  if (std::strlen(path) <= static_cast<size_t>(PATH_MAX_TEXT)) {
    std::strcpy(system_file_path, path);
    std::strcpy(data_file_path, path);
  }
  const ImageSession session;
  begin_journal_notice();
  if (!read_system_data_at(path)) read_data_at(path);
  show_journal_notice();
}

}  // namespace

void kanatune_main() {
  saved_lines = line_count();
  set_raw_mode(true);
  set_cursor_visible(false);
  set_lines(25);
  reset_defaults();
  main_menu_loop();
}

void kanatune_main_with_file(const char* start_file) {
  file_to_read = start_file;
  kanatune_main();
}

void draw_title(int count) {
  clear_screen();
  locate(0, 0);
  set_attr(ATTR_WHITE);
  put_string("NEC AIかな漢字変換 カスタマイズユーティリティー"_sj);
  locate(0, 56);
  put_string(program_name);
  put_string(" Version ");
  put_string(program_version);
  put_string(".");
  put_string(program_revision);
  set_attr(ATTR_LIGHT_BLUE);
  locate(1, 0);
  put_repeated(LINE_SEPARATOR, 25);
  put_string(kCredit);
  locate(SEPARATOR_ROW, 0);
  put_repeated(LINE_SEPARATOR, 39);
  set_attr(ATTR_WHITE);
  for (int i = 0; i < count; ++i) {
    locate_entry(i);
    put_string(main_menu[i].label);
  }
}

void main_menu_loop() {
  draw_title(MENU_ENTRIES);
  if (file_to_read) {
    read_start_file(file_to_read);
    file_to_read = nullptr;
  }
  int selection = 0;
  for (;;) {
    show_guide("↓↑=選択  RET=実行  ESC=終了"_sj);
    locate_entry(selection);
    fill_attr(ATTR_SELECTED, MENU_LABEL_WIDTH);
    const uint8_t key = get_key("HJKL\r\033QE");
    fill_attr(ATTR_WHITE, MENU_LABEL_WIDTH);
    show_message("");
    switch (key) {
      case 'H':
      case 'K':
        selection = main_menu[selection].up;
        continue;
      case 'J':
      case 'L':
        selection = main_menu[selection].down;
        continue;
      case '\r':
        break;
      default:  // ESC, Q, E
        selection = MENU_EXIT;
        break;
    }
    locate_entry(selection);
    fill_attr(ATTR_RUNNING, MENU_LABEL_WIDTH);
    begin_journal_notice();
    main_menu[selection].handler();
    show_journal_notice();
  }
}

void exit_command() {
  if (unsaved_changes) {
    show_message("変更が保存されていません。このまま終了してよろしいですか?"_sj);
    show_guide("Y=終了  N=継続"_sj);
    const uint8_t answer = get_key("Y\rN\033");
    show_message("");
    if (answer == 'N' || answer == '\033') return;
  }
  show_message("またのご利用をお待ち申しております。"_sj);
  show_guide("");
  set_lines(saved_lines);
  set_cursor_visible(true);
  locate(22, 0);
  sync_cursor();
  set_raw_mode(false);
  machine().exit_process(0);
}
