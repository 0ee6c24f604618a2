/*
 * Runs the read and write commands on synthetic drivers in a temporary directory, with the console
 * and key input queued in a scripted machine before the run. The results are checked in the
 * message line, unsaved_changes, custom_data and the bytes of the file. Much of that state is
 * global, so SetUp resets it for each test, and the loops set up again what the case before may
 * have changed.
 */
#include "sysfile/system_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "custom/custom_data.h"
#include "host/dos_file.h"
#include "testing/commands.h"
#include "testing/program_state.h"
#include "testing/scripted_machine.h"
#include "testing/screen_text.h"
#include "host/vram.h"
#include "screen/path_prompt.h"
#include "screen/text_screen.h"
#include "sysfile/driver_versions.h"
#include "sysfile/driver_writer.h"
#include "testing/synthetic_driver.h"

namespace {

// Base key 37 is D, counting from A at 34; with MOD_CTRL the code is 0x1025.
constexpr KeyCode CTRL_D = MOD_CTRL | 37;

class SystemCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    unsaved_changes = 1;
    // Stops the test before a path longer than PATH_MAX_TEXT is typed at the prompt.
    ASSERT_LE(path.size(), static_cast<size_t>(PATH_MAX_TEXT));
  }
  void TearDown() override {
    // A fault left armed by a test that stopped early would otherwise reach the next one.
    inject_file_fault(FileFault::none);
    discard_note();
  }

  // A driver of the build that holds the defaults with CTRL+D on function
  // 22 and the small-kana letter X.
  std::string prepared_driver(int version) {
    write_file(path, synthetic_driver(version));
    custom_data.keys[22] = CTRL_D;
    custom_data.modes[7] = 0x58;
    EXPECT_EQ(store_driver_data(path.c_str(), static_cast<int16_t>(version)), DRIVER_OK);
    // From here only the file holds CTRL+D and the letter X, so a test that finds them in
    // custom_data knows that the read brought them.
    reset_defaults();
    return read_file(path);
  }
  // The leading :: picks the helper outside the class, which this member of the same name would
  // otherwise hide.
  void type_path(const std::string& p) { ::type_path(m, system_file_path, p); }
  void run(void (*command)()) { run_command(m, command); }

  ScriptedMachine m;
  TempDir dir;
  // Must stay below dir, since members are initialised in order of declaration and this one uses
  // dir.
  std::string path = dir.file("NECAIK1.DRV");
};

TEST_F(SystemCommands, ReadTakesTheCustomizationAndNamesTheBuild) {
  for (int v = 0; v < DRIVER_VERSION_COUNT; ++v) {
    SCOPED_TRACE(driver_versions[v].display_name);
    prepared_driver(v);
    // The read of the build before cleared the flag; without this only the first turn would prove
    // anything.
    unsaved_changes = 1;
    type_path(path);
    run(read_system_data);
    EXPECT_EQ(message(), "システムファイル(" + std::string(driver_versions[v].display_name) +
                             ")のカスタマイズデータを読み込みました。");
    EXPECT_EQ(guide(), "[処理中]");
    EXPECT_EQ(unsaved_changes, 0);
    EXPECT_EQ(custom_data.keys[22], CTRL_D);
    EXPECT_EQ(custom_data.modes[7], 0x58);
  }
}

TEST_F(SystemCommands, ReadFailuresChangeNothing) {
  struct Case {
    const char* what;
    std::string image;  // empty: no file
    bool is_dir;
    const char* message;
  } const cases[] = {
      {"no file", "", false, "システムファイルが見つかりません。"},
      {"a directory", "", true, "システムファイルが見つかりません。"},
      {"no known build", filler(0xF000), false, "正しいシステムファイルではありません。"},
      {"cut before its last block", synthetic_driver(2).substr(0, 0xDE0B), false,
       "読み込みに失敗しました。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string target = path;
    if (c.is_dir) target = dir.path();
    if (!c.image.empty()) write_file(path, c.image);
    // Stands for an unsaved edit. The file cut short is recognised and fails only while its data
    // is read, and even then this value must survive.
    custom_data.keys[30] = 0x1022;
    unsaved_changes = 1;
    type_path(target);
    run(read_system_data);
    EXPECT_EQ(message(), c.message);
    EXPECT_EQ(unsaved_changes, 1);
    EXPECT_EQ(custom_data.keys[30], 0x1022);
    EXPECT_EQ(custom_data.keys[22], 0);
  }
}

TEST_F(SystemCommands, CancelledReadChangesNothing) {
  prepared_driver(0);
  std::strcpy(system_file_path, "OLD.DRV");
  // ESC leaves the prompt, so the old path stays and no file is read.
  m.console("\033");
  run(read_system_data);
  EXPECT_STREQ(system_file_path, "OLD.DRV");
  EXPECT_EQ(message(), "");
  EXPECT_EQ(unsaved_changes, 1);
  EXPECT_EQ(custom_data.keys[22], 0);
}

TEST_F(SystemCommands, WriteOffersThePathOfTheRead) {
  prepared_driver(2);
  type_path(path);
  run(read_system_data);
  // Without CTRL+D the write goes back to the plain layout, which changes the bytes at hook_at and
  // so shows that the file was written.
  custom_data.keys[22] = 0;
  // RET alone accepts the path that the prompt offers, here the one typed for the read.
  m.console("\r");
  m.keys("Y");
  run(write_system_data);
  EXPECT_EQ(message(), "カスタマイズデータを書き込みました。");
  EXPECT_EQ(read_file(path).substr(driver_versions[2].hook_at, 3), "\xF8\x58\xC3");
}

// Keys that are no answer leave the question waiting: "XA Y" writes only at its Y, and "QN"
// cancels at its N.
TEST_F(SystemCommands, WriteAsksAndWritesOnlyOnYes) {
  struct Case {
    const char* keys;
    bool writes;
  } const cases[] = {
      {"Y", true}, {"\r", true}, {"y", true}, {"XA Y", true},
      {"N", false}, {"\033", false}, {"n", false}, {"QN", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const std::string before = synthetic_driver(4);
    write_file(path, before);
    reset_defaults();
    custom_data.keys[22] = CTRL_D;
    unsaved_changes = 1;
    std::string question, question_guide;
    // The question has to be caught while the command waits for a key, because a successful write
    // replaces it with its own message.
    m.on_key_wait = [&] {
      question = message();
      question_guide = guide();
    };
    type_path(path);
    m.keys(c.keys);
    run(write_system_data);
    // The lambda refers to strings that end with this turn of the loop, so it must not outlive
    // them.
    m.on_key_wait = nullptr;
    EXPECT_EQ(question, "システムファイル(DOS5.0A)を変更します。よろしいですか?");
    EXPECT_EQ(question_guide, "Y=変更  N=取消");
    const std::string after = read_file(path);
    if (c.writes) {
      EXPECT_EQ(message(), "カスタマイズデータを書き込みました。");
      EXPECT_EQ(unsaved_changes, 0);
      // 0xE9 opens a near jump, which the letter layout needs for CTRL+D; the plain layout has
      // 0xF8 here.
      EXPECT_EQ(after.substr(driver_versions[4].hook_at, 1), "\xE9");
    } else {
      EXPECT_EQ(message(), question);
      EXPECT_EQ(unsaved_changes, 1);
      EXPECT_EQ(after, before);
    }
  }
}

TEST_F(SystemCommands, WriteQuestionNamesTheBuild) {
  for (int v = 0; v < DRIVER_VERSION_COUNT; ++v) {
    SCOPED_TRACE(v);
    write_file(path, synthetic_driver(v));
    std::string question;
    m.on_key_wait = [&] { question = message(); };
    type_path(path);
    m.keys("N");
    run(write_system_data);
    EXPECT_EQ(question, "システムファイル(" + std::string(driver_versions[v].display_name) +
                            ")を変更します。よろしいですか?");
  }
}

TEST_F(SystemCommands, WriteFailuresKeepTheFileAndTheFlag) {
  CustomData too_many = CustomData{};
  // Base keys 33 to 60 are 28 keys; with the five that always count they make 33, one over the
  // limit.
  for (int f = 0; f < 28; ++f) too_many.keys[f] = static_cast<KeyCode>(MOD_CTRL | (33 + f));
  struct Case {
    const char* what;
    std::string image;  // empty: no file
    // True where the build is recognised: the failure then comes after the question, which needs
    // its Y first.
    bool asks;
    FileFault fault;
    bool too_many_keys;
    const char* message;
  } const cases[] = {
      {"no file", "", false, FileFault::none, false, "システムファイルが見つかりません。"},
      {"no known build", filler(0xF000), false, FileFault::none, false,
       "正しいシステムファイルではありません。"},
      {"cannot be opened for writing", synthetic_driver(0), true, FileFault::open_write, false,
       "書き込みに失敗しました。"},
      {"too short for its build", synthetic_driver(3).substr(0, patched_end(3) - 1), true,
       FileFault::none, false, "書き込みに失敗しました。"},
      {"fails to reach the device", synthetic_driver(3), true, FileFault::commit, false,
       "書き込みに失敗しました。"},
      {"more than 32 base keys", synthetic_driver(1), true, FileFault::none, true,
       "ベースキーはこれ以上設定できません(32個まで)。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case without an image needs the file gone, whatever the case before left there.
    std::remove(path.c_str());
    if (!c.image.empty()) write_file(path, c.image);
    if (c.too_many_keys) {
      custom_data = too_many;
    } else {
      reset_defaults();
    }
    unsaved_changes = 1;
    type_path(path);
    if (c.asks) m.keys("Y");
    // Armed after the setup and cleared right after the run, so that it meets only the command's
    // own file calls.
    inject_file_fault(c.fault);
    run(write_system_data);
    inject_file_fault(FileFault::none);
    EXPECT_EQ(message(), c.message);
    EXPECT_EQ(unsaved_changes, 1);
    // Except after a commit fault, the file must match its image byte for byte; with no file, both
    // sides are empty.
    if (c.fault != FileFault::commit) {
      EXPECT_EQ(read_file(path), c.image);
    }
  }
}

}  // namespace
