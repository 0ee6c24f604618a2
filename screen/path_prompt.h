// The single-line editor and the framed path prompt of the file commands.
#ifndef KANATUNE_SCREEN_PATH_PROMPT_H_
#define KANATUNE_SCREEN_PATH_PROMPT_H_

constexpr int PATH_MAX_TEXT = 56;

// The last path of each kind of file, kept for the whole run.
extern char system_file_path[PATH_MAX_TEXT + 1];
extern char data_file_path[PATH_MAX_TEXT + 1];

// Edits the NUL-terminated Shift-JIS text in buffer (room for max_length + 1
// bytes) at the output position. Returns buffer on RET, nullptr on ESC, when
// buffer holds the text it had on entry again.
char* edit_line(char* buffer, int max_length);

// Asks for a path in the box on rows 18 to 20; label names the kind of file.
// Returns path, or nullptr when the user cancels.
char* prompt_path(char* path, const char* label);

// Blanks rows 18 to 20; the last step of every file command.
void clear_prompt_box();

#endif  // KANATUNE_SCREEN_PATH_PROMPT_H_
