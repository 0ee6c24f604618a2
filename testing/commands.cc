#include "testing/commands.h"

#include <gtest/gtest.h>

#include "testing/screen_text.h"

void type_path(ScriptedMachine& m, char* buffer, const std::string& path) {
  buffer[0] = '\0';
  m.console(path + "\r");
}

bool prompt_box_blank() {
  for (int row = 18; row <= 20; ++row) {
    if (!trimmed(screen_row(row)).empty()) return false;
  }
  return true;
}

void run_command(ScriptedMachine& m, void (*command)()) {
  EXPECT_EQ(m.run(command), -1) << "the command ended the program";
  EXPECT_TRUE(m.script_empty());
  EXPECT_TRUE(prompt_box_blank());
}
