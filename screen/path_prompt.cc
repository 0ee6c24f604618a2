#include "screen/path_prompt.h"

#include <cstdlib>
#include <cstring>

#include "screen/console.h"
#include "screen/keyboard.h"
#include "screen/test_seams.h"
#include "screen/text_screen.h"
#include "text/line_chars.h"
#include "text/sjis.h"

char system_file_path[PATH_MAX_TEXT + 1];
char data_file_path[PATH_MAX_TEXT + 1];

namespace {

constexpr uint8_t kReturn = 0x0D;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kEraseAll = 0x15;  // CTRL+U
constexpr uint8_t kBackSpace = 0x08;
constexpr uint8_t kDelete = 0x7F;

constexpr int kBoxTop = 18;
constexpr int kBoxLeft = 2;
constexpr int kFieldLabelCol = 4;

void* from_heap(std::size_t size) { return std::malloc(size); }


// The text as it was on entry, for ESC. The heap copy is the usual one; when
// the heap is exhausted a text that fits the prompt's buffers is kept here
// instead. Freed on every way out, a test script running dry included.
class UndoCopy {
 public:
  explicit UndoCopy(const char* text) {
    const size_t size = std::strlen(text) + 1;
    heap_ = static_cast<char*>(undo_copy_alloc(size));
    if (heap_) {
      std::memcpy(heap_, text, size);
    } else if (size <= sizeof fallback_) {
      std::memcpy(fallback_, text, size);
      have_fallback_ = true;
    }
  }
  ~UndoCopy() { std::free(heap_); }
  UndoCopy(const UndoCopy&) = delete;
  UndoCopy& operator=(const UndoCopy&) = delete;

  // Without a copy the entry text must not be touched, so that ESC still
  // leaves it: the editor then only accepts or cancels.
  bool held() const { return heap_ != nullptr || have_fallback_; }
  const char* text() const { return heap_ ? heap_ : fallback_; }

 private:
  char* heap_ = nullptr;
  char fallback_[PATH_MAX_TEXT + 1] = {};
  bool have_fallback_ = false;
};

void erase_columns(int count) {
  for (int n = 0; n < count; ++n) erase_back();
}

// Whether the last byte of text[0..length) is the trail byte of a
// double-byte character, found by walking from the start.
bool ends_in_double_byte(const char* text, int length) {
  bool last_double = false;
  for (int i = 0; i < length;) {
    if (is_lead_byte(static_cast<uint8_t>(text[i])) && i + 1 < length) {
      last_double = true;
      i += 2;
    } else {
      last_double = false;
      ++i;
    }
  }
  return last_double;
}

void draw_box_row(int row, const char* left, const char* fill, int fill_count, const char* right) {
  locate(static_cast<int16_t>(row), kBoxLeft);
  put_string(left);
  if (fill) {
    put_repeated(fill, fill_count);
  } else {
    for (int n = 0; n < fill_count; ++n) put_char(' ');
  }
  put_string(right);
}

}  // namespace

void* (*undo_copy_alloc)(std::size_t) = from_heap;

char* edit_line(char* buffer, int max_length) {
  const UndoCopy undo(buffer);
  const bool editable = undo.held();
  int length = static_cast<int>(std::strlen(buffer));

  set_attr(ATTR_WHITE);
  put_string(buffer);
  set_cursor_visible(true);

  char* result = nullptr;
  for (;;) {
    sync_cursor();
    const TextAttr old = fill_attr(ATTR_EDIT_CURSOR, 1);
    const uint8_t c = get_dos_char();
    fill_attr(old, 1);

    if (c == kReturn) {
      buffer[length] = '\0';
      result = buffer;
      break;
    }
    if (c == kEscape) {
      erase_columns(length);
      if (editable) std::memmove(buffer, undo.text(), std::strlen(undo.text()) + 1);
      put_string(buffer);
      break;
    }
    if (!editable) {
      if (is_lead_byte(c)) get_dos_char();
      beep();
      continue;
    }
    if (c == kEraseAll) {
      erase_columns(length);
      length = 0;
      buffer[0] = '\0';
      continue;
    }
    if (c == kBackSpace) {
      if (length == 0) continue;
      const int bytes = ends_in_double_byte(buffer, length) ? 2 : 1;
      length -= bytes;
      buffer[length] = '\0';
      erase_columns(bytes);
      continue;
    }
    if (c < 0x20 || c == kDelete || length >= max_length) {
      if (is_lead_byte(c)) get_dos_char();
      beep();
      continue;
    }
    if (is_lead_byte(c)) {
      if (length >= max_length - 1) {
        get_dos_char();
        beep();
        continue;
      }
      const uint8_t trail = get_dos_char();
      // A NUL would end the text after a lone lead byte.
      if (trail == 0) {
        beep();
        continue;
      }
      buffer[length++] = static_cast<char>(c);
      buffer[length++] = static_cast<char>(trail);
      buffer[length] = '\0';
      put_char(c);
      put_char(trail);
      continue;
    }
    const uint8_t stored = (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c;
    buffer[length++] = static_cast<char>(stored);
    buffer[length] = '\0';
    put_char(stored);
  }

  set_cursor_visible(false);
  return result;
}

char* prompt_path(char* path, const char* label) {
  show_message(label);
  put_string("のパス名を入力してください。"_sj);
  show_guide("BS=後退  CTRL+U=全削除  ESC=取消  RET=終了"_sj);

  set_attr(ATTR_LIGHT_BLUE);
  draw_box_row(kBoxTop, LINE_TOP_LEFT, LINE_HORIZONTAL, 35, LINE_TOP_RIGHT);
  draw_box_row(kBoxTop + 1, LINE_VERTICAL, nullptr, 70, LINE_VERTICAL);
  draw_box_row(kBoxTop + 2, LINE_BOTTOM_LEFT, LINE_HORIZONTAL, 35, LINE_BOTTOM_RIGHT);

  set_attr(ATTR_WHITE);
  locate(kBoxTop + 1, kFieldLabelCol);
  put_string("ファイル名 = "_sj);

  char* result = edit_line(path, PATH_MAX_TEXT);
  show_message("");
  show_guide("");
  return result;
}

void clear_prompt_box() {
  for (int row = kBoxTop; row <= kBoxTop + 2; ++row) {
    locate(static_cast<int16_t>(row), 0);
    clear_to_eol();
  }
}
