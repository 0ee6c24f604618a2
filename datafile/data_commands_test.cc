/*
 * Runs the read and write commands whole, against files in the fixture's directory and a scripted
 * machine. A test prepares the record, the file and unsaved_changes, queues the path and any
 * answer, runs a command, then looks at the message row, the file's bytes and the flag. Input has
 * to be queued before run, because the command takes it while it runs. The flag starts at 1, as
 * only then does a 0 show that the command cleared it.
 */
#include "datafile/data_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "datafile/data_reader.h"
#include "testing/commands.h"
#include "testing/data_files.h"
#include "host/dos_file.h"
#include "testing/scripted_machine.h"
#include "testing/screen_text.h"
#include "screen/path_prompt.h"
#include "screen/text_screen.h"

namespace {

using data_test::DataFixture;
using data_test::example_file;
using data_test::sjis_crlf;

class DataCommands : public DataFixture {
 protected:
  // The path as the line editor shows and keeps it.
  static std::string typed(const std::string& path) {
    std::string upper = path;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }
  // The :: picks the shared helper; without it the name would find this member.
  void type_path(const std::string& path) { ::type_path(m, data_file_path, path); }
  void run(void (*command)()) { run_command(m, command); }

  ScriptedMachine m;
};

TEST_F(DataCommands, WritingToANewPathAsksNothing) {
  const std::string path = (dir / "NEW.DAT");
  unsaved_changes = 1;
  type_path(path);
  run(write_data_command);
  EXPECT_EQ(message(), "データファイルに書き込みました。");
  EXPECT_EQ(guide(), "[処理中]");
  EXPECT_EQ(unsaved_changes, 0);
  EXPECT_EQ(read_file(path), example_file());
  EXPECT_EQ(std::string(data_file_path), typed(path));
}

TEST_F(DataCommands, OverwritingADataFileAsksFirst) {
  struct Case {
    // A key that is no answer is passed over: xy ends in a yes and an in a no, in either letter
    // case. Return counts as yes and Escape as no.
    const char* keys;
    bool written;
  } cases[] = {{"Y", true}, {"\r", true}, {"xy", true}, {"N", false}, {"\033", false}, {"an", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const std::string path = (dir / "OLD.DAT");
    // A note other than the one the write produces keeps old and new bytes apart.
    const std::string old_bytes = example_file("old note\n");
    write_file(path, old_bytes);
    unsaved_changes = 1;
    std::string asked, asked_guide;
    // Looks at the screen while the command waits for the answer. It is set anew each round
    // because it refers to that round's strings.
    m.on_key_wait = [&] {
      asked = message();
      asked_guide = guide();
    };
    type_path(path);
    m.keys(c.keys);
    run(write_data_command);

    EXPECT_EQ(asked, "データファイルがすでに存在します。書き込んでよろしいですか?");
    EXPECT_EQ(asked_guide, "Y=書込  N=取消");
    if (c.written) {
      EXPECT_EQ(message(), "データファイルに書き込みました。");
      EXPECT_EQ(read_file(path), example_file());
      EXPECT_EQ(unsaved_changes, 0);
    } else {
      EXPECT_EQ(message(), asked);  // nothing more is shown
      EXPECT_EQ(read_file(path), old_bytes);
      EXPECT_EQ(unsaved_changes, 1);
    }
  }
}

TEST_F(DataCommands, AFileOfAnotherKindIsNeverOverwritten) {
  // Another version, a file shorter than the header and an empty one. No answer is queued, since
  // the refusal comes without a question.
  for (const std::string& bytes : {std::string("[KANATUNE 02.01]\r\n"), std::string("MZ"),
                                  std::string()}) {
    SCOPED_TRACE(bytes);
    const std::string path = (dir / "OTHER.DAT");
    write_file(path, bytes);
    unsaved_changes = 1;
    type_path(path);
    run(write_data_command);
    EXPECT_EQ(message(), "KANATUNEのデータファイルではありません。");
    EXPECT_EQ(read_file(path), bytes);
    EXPECT_EQ(unsaved_changes, 1);
    EXPECT_EQ(std::string(data_file_path), typed(path));  // kept for the next try
  }
}

// The fault strikes after the file was recognised, while the user answers.
TEST_F(DataCommands, AFailedWriteKeepsTheFileAndTheFlag) {
  for (FileFault fault : {FileFault::create, FileFault::write, FileFault::close}) {
    SCOPED_TRACE(static_cast<int>(fault));
    const std::string path = (dir / "OLD.DAT");
    const std::string old_bytes = example_file("old note\n");
    write_file(path, old_bytes);
    unsaved_changes = 1;
    m.on_key_wait = [fault] { inject_file_fault(fault); };
    type_path(path);
    m.keys("Y");
    run(write_data_command);
    inject_file_fault(FileFault::none);
    EXPECT_EQ(message(), "書き込みに失敗しました。");
    // The old bytes must outlive a fault at create, write or close, so the file may not be emptied
    // or changed before the new contents are complete.
    EXPECT_EQ(read_file(path), old_bytes);
    EXPECT_EQ(unsaved_changes, 1);
  }
}

// A file that may be written but not read looks like a new path to the
// probe; it is still a file that is there, and is never replaced. Root reads
// every file, so under root the command runs in a child without its rights.
TEST_F(DataCommands, AFileThatCannotBeReadIsNeverReplaced) {
  const std::string path = (dir / "SECRET.DAT");
  const std::string bytes = "someone's own text\r\n";
  write_file(path, bytes);
  ASSERT_EQ(chmod(path.c_str(), 0200), 0);
  unsaved_changes = 1;
  type_path(path);
  // Gives a bool in place of EXPECTs because the child's memory, with the screen and
  // unsaved_changes in it, is a copy: the parent learns only the exit status.
  const auto refused = [&] {
    run(write_data_command);
    return message() == "KANATUNEのデータファイルではありません。" && unsaved_changes == 1;
  };
  if (geteuid() != 0) {
    EXPECT_TRUE(refused());
  } else {
    constexpr uid_t kNobody = 65534;
    // The directory changes hands too: the child must be able to create files there, or the
    // refusal could come from the directory and prove nothing about the file.
    ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group goes first; once the user ID is dropped, the right to change the group is gone.
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
      // Status 2 means the conditions could not be set up: the directory must be writable and the
      // file unreadable for the new user.
      if (access(dir.path().c_str(), W_OK | X_OK) != 0 || access(path.c_str(), R_OK) == 0) _exit(2);
      // _exit runs no destructors and no exit handlers, so the child leaves the fixture to the
      // parent.
      _exit(refused() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no unprivileged user to run as";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(read_file(path), bytes);
}

TEST_F(DataCommands, APathThatCannotBeCreatedFails) {
  for (const std::string& path : {(dir / "NO/SUCH.DAT"), std::string(), dir.path()}) {
    SCOPED_TRACE(path);
    unsaved_changes = 1;
    type_path(path);
    run(write_data_command);
    EXPECT_EQ(message(), "書き込みに失敗しました。");
    EXPECT_EQ(unsaved_changes, 1);
  }
}

TEST_F(DataCommands, CancellingThePromptDoesNothing) {
  for (void (*command)() : {read_data_command, write_data_command}) {
    std::strcpy(data_file_path, "KEPT.DAT");
    unsaved_changes = 1;
    // X changes the line before Escape leaves it, so the old path below shows that the edit was
    // dropped.
    m.console("X\033");
    run(command);
    EXPECT_EQ(message(), "");
    EXPECT_EQ(unsaved_changes, 1);
    EXPECT_STREQ(data_file_path, "KEPT.DAT");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(DataCommands, ReadingTellsWhatHappened) {
  // Errors on lines 12, 13 and 20.
  std::string with_errors = "[KANATUNE 01.07]\n\n[NOTE]\n";
  for (int i = 4; i <= 10; ++i) with_errors += "n\n";
  with_errors += "[KEY]\n一括確定 = F11\n変換 = F0\n";
  for (int i = 14; i <= 18; ++i) with_errors += "\n";
  with_errors += "[COLOR]\n入力文字 = 白 x\n";
  struct Case {
    const char* name;
    bool exists;
    std::string bytes;
    const char* message;
    int unsaved_after;
    KeyCode key_after;
  } cases[] = {
      {"missing", false, "", "データファイルが見つかりません。", 1, 0x0022},
      {"other kind", true, "[KANATUNE 02.01]\r\n[KEY]\r\n", "KANATUNEのデータファイルではありません。", 1,
       0x0022},
      {"good", true, example_file(), "カスタマイズデータを読み込みました。", 0, 0x0004},
      {"errors", true, sjis_crlf(with_errors),
       "ファイル中に誤りがあります(個数=3, 先頭行=12)。無視して処理を続行しました。", 0, 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / "IN.DAT");
    std::filesystem::remove(path);
    if (c.exists) write_file(path, c.bytes);
    reset_defaults();
    // 0x0022 is entry 34, A, and marks an untouched record. Function 1 is 一括確定: the good file
    // gives it RET, 0x0004, while in the faulty one [KEY] clears all keys and the F11 line sets
    // none, leaving 0.
    custom_data.keys[1] = 0x0022;
    unsaved_changes = 1;
    type_path(path);
    run(read_data_command);
    EXPECT_EQ(message(), c.message);
    EXPECT_EQ(unsaved_changes, c.unsaved_after);
    EXPECT_EQ(custom_data.keys[1], c.key_after);
    for (int col = 0; col < 74; ++col) EXPECT_EQ(screen_attr(MESSAGE_ROW, col), ATTR_WHITE) << col;
  }
}

TEST_F(DataCommands, AnEmptyPathIsNoFile) {
  unsaved_changes = 1;
  type_path("");
  run(read_data_command);
  EXPECT_EQ(message(), "データファイルが見つかりません。");
  EXPECT_EQ(unsaved_changes, 1);
}

// Both commands share the path, so a read offers the file just written.
TEST_F(DataCommands, WhatIsWrittenReadsBack) {
  custom_data.keys[0] = 0x1001;
  custom_data.modes[5] = 0xFF;
  custom_data.colors[6] = 0x2D;
  ASSERT_TRUE(append_note(to_sjis("メモ").c_str()));
  type_path((dir / "ROUND.DAT"));
  run(write_data_command);
  ASSERT_EQ(message(), "データファイルに書き込みました。");

  reset_defaults();
  // Without this the note found at the end could be the one still in memory.
  discard_note();
  unsaved_changes = 1;
  m.console("\r");
  run(read_data_command);
  EXPECT_EQ(message(), "カスタマイズデータを読み込みました。");
  EXPECT_EQ(unsaved_changes, 0);
  EXPECT_EQ(custom_data.keys[0], 0x1001);
  EXPECT_EQ(custom_data.modes[5], 0xFF);
  EXPECT_EQ(custom_data.colors[6], 0x2D);
  EXPECT_EQ(note_text(), to_sjis("メモ\n"));
}

}  // namespace
