#include "app/data_commands.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "datafile/data_probe.h"
#include "datafile/data_reader.h"
#include "files/dos_file.h"
#include "screen/path_prompt.h"
#include "screen/text_screen.h"
#include "testing/child_process.h"
#include "testing/commands.h"
#include "testing/data_files.h"
#include "testing/faulty_file_system.h"
#include "testing/screen_text.h"
#include "testing/short_heap.h"
#include "testing/scripted_machine.h"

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
    const char* keys;
    bool written;
  } cases[] = {{"Y", true}, {"\r", true}, {"xy", true}, {"N", false}, {"\033", false}, {"an", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const std::string path = (dir / "OLD.DAT");
    const std::string old_bytes = example_file("old note\n");
    write_file(path, old_bytes);
    unsaved_changes = 1;
    std::string asked, asked_guide;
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

// A fault at any single operation of the write command, each with each
// error it can meet, leaves the data file wholly old or wholly new (or, for
// a new path, absent or whole), says which, and leaves nothing beside it:
// for a file replaced by a new one, for one overwritten in place (it has a
// second hard link) and for a new one.
TEST_F(DataCommands, AFaultAtAnyOperationLeavesTheFileWhollyOldOrNew) {
  constexpr const char* kWritten = "データファイルに書き込みました。";
  constexpr const char* kWriteFailed = "書き込みに失敗しました。";
  constexpr const char* kReadFailed = "読み込みに失敗しました。";
  constexpr const char* kNotData = "KANATUNEのデータファイルではありません。";
  // Which file a call concerns: the data file as the probe opens it, as the
  // writer opens it, the temporary file beside it, the journal, their
  // directory while the journal is there, and once it is gone.
  enum File { PROBE, TARGET, TEMP, JOURNAL, DIR_JOURNAL, DIR };
  struct Expected {
    File file;
    FileOp op;
    const char* message;
    bool new_text;
  };
  const std::vector<Expected> probe = {
      // Not readable, but there: never replaced unseen.
      {PROBE, FileOp::open, kNotData, false},
      {PROBE, FileOp::fstat, kNotData, false},
      {PROBE, FileOp::lock, kNotData, false},
      {PROBE, FileOp::read, kReadFailed, false},
      {PROBE, FileOp::close, kWritten, true},
      {PROBE, FileOp::fgetxattr, kWritten, true},
  };
  const std::vector<Expected> beside = {
      {TARGET, FileOp::open, kWriteFailed, false},
      {TARGET, FileOp::fstat, kWriteFailed, false},
      {TARGET, FileOp::lock, kWriteFailed, false},
      // Whether it is still a data file, when opened and before the rename.
      {TARGET, FileOp::seek, kWriteFailed, false},
      {TARGET, FileOp::read, kWriteFailed, false},
      {TARGET, FileOp::close, kWritten, true},
      // A mark of a journal that cannot be read is read again as the
      // journal is looked for.
      {TARGET, FileOp::fgetxattr, kWritten, true},
      // What cannot take the old file's place is dropped: the file is then
      // overwritten in place.
      {TARGET, FileOp::flistxattr, kWritten, true},
      {TEMP, FileOp::open, kWritten, true},
      {TEMP, FileOp::fchown, kWritten, true},
      {TEMP, FileOp::fchmod, kWritten, true},
      {TEMP, FileOp::fstat, kWritten, true},
      {TEMP, FileOp::write, kWriteFailed, false},
      {TEMP, FileOp::sync, kWriteFailed, false},
      {TEMP, FileOp::close, kWriteFailed, false},
      {TEMP, FileOp::rename, kWriteFailed, false},
      // In place already: the write has happened.
      {DIR, FileOp::open, kWritten, true},
      {DIR, FileOp::sync, kWritten, true},
      {DIR, FileOp::close, kWritten, true},
  };
  const std::vector<Expected> in_place = {
      {TARGET, FileOp::open, kWriteFailed, false},  {TARGET, FileOp::fstat, kWriteFailed, false},
      {TARGET, FileOp::lock, kWriteFailed, false},  {TARGET, FileOp::read, kWriteFailed, false},
      {TARGET, FileOp::seek, kWriteFailed, false},  {TARGET, FileOp::write, kWriteFailed, false},
      {TARGET, FileOp::truncate, kWriteFailed, false}, {TARGET, FileOp::sync, kWriteFailed, false},
      {TARGET, FileOp::close, kWritten, true}, {TARGET, FileOp::fgetxattr, kWritten, true},
      // The mark that the file's other name finds the journal by: without
      // it the file of two names is not written in place; once the
      // journal is gone, a mark left is nothing.
      {TARGET, FileOp::fsetxattr, kWriteFailed, false}, {TARGET, FileOp::fremovexattr, kWritten, true},
      // The journal, flushed with its directory before the file changes.
      {JOURNAL, FileOp::open, kWriteFailed, false}, {JOURNAL, FileOp::write, kWriteFailed, false},
      {JOURNAL, FileOp::sync, kWriteFailed, false}, {JOURNAL, FileOp::close, kWritten, true},
      {DIR_JOURNAL, FileOp::open, kWriteFailed, false}, {DIR_JOURNAL, FileOp::sync, kWriteFailed, false},
      {DIR_JOURNAL, FileOp::close, kWritten, true},
      // A journal that stays would roll the new text back: the file is
      // rolled back now, and the write has failed.
      {JOURNAL, FileOp::unlink, kWriteFailed, false},
      {DIR, FileOp::open, kWritten, true}, {DIR, FileOp::sync, kWritten, true},
      {DIR, FileOp::close, kWritten, true},
  };
  const std::vector<Expected> new_file = {
      {TEMP, FileOp::open, kWriteFailed, false},   {TEMP, FileOp::write, kWriteFailed, false},
      {TEMP, FileOp::sync, kWriteFailed, false},   {TEMP, FileOp::close, kWriteFailed, false},
      {TEMP, FileOp::rename_noreplace, kWriteFailed, false}, {DIR, FileOp::open, kWritten, true},
      {DIR, FileOp::sync, kWritten, true},         {DIR, FileOp::close, kWritten, true},
  };
  struct Scenario {
    const char* what;
    bool exists;
    bool linked;
    std::vector<Expected> table;
  };
  std::vector<Scenario> scenarios = {
      {"replaced", true, false, probe},
      {"in place", true, true, probe},
      {"new", false, false, new_file},
  };
  scenarios[0].table.insert(scenarios[0].table.end(), beside.begin(), beside.end());
  scenarios[1].table.insert(scenarios[1].table.end(), in_place.begin(), in_place.end());

  const std::string path = dir / "OLD.DAT";
  const std::string link = dir / "LINK.DAT";
  const std::string old_bytes = example_file("old note\n");
  const std::string new_bytes = example_file();
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    std::set<std::string> names;
    if (s.exists) names.insert("OLD.DAT");
    if (s.linked) names.insert("LINK.DAT");
    const auto write_once = [&] {
      std::filesystem::remove(path);
      std::filesystem::remove(link);
      if (s.exists) write_file(path, old_bytes);
      if (s.linked) {
        ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
      }
      unsaved_changes = 1;
      data_file_path[0] = '\0';
      type_path(path);
      m.on_key_wait = [&] { m.keys("Y"); };  // the question, when it comes
      run(write_data_command);
    };
    std::vector<FileOp> calls;
    std::vector<std::string> paths;
    {
      FaultyFileSystem files;
      write_once();
      ASSERT_EQ(message(), kWritten);
      calls = files.calls;
      paths = files.call_paths;
    }
    int target_opens = 0;
    bool journal_gone = true;
    for (size_t n = 0; n < calls.size(); ++n) {
      const FileOp op = calls[n];
      File file = journal_gone ? DIR : DIR_JOURNAL;
      if (paths[n].find(".kanatune-journal") != std::string::npos) {
        file = JOURNAL;
        journal_gone = op == FileOp::unlink;
      } else if (paths[n].find(".kanatune-") != std::string::npos) {
        file = TEMP;
      } else if (paths[n] == path) {
        if (op == FileOp::open) ++target_opens;
        file = s.exists && target_opens <= 1 ? PROBE : TARGET;
      }
      const Expected* expected = nullptr;
      for (const Expected& e : s.table) {
        if (e.file == file && e.op == op) expected = &e;
      }
      ASSERT_NE(expected, nullptr) << "call " << n << ": " << file_op_name(op) << " of " << paths[n]
                                   << " is not in the table";
      for (int error : errors_to_try(op)) {
        SCOPED_TRACE(fault_description(n, op, error));
        {
          FaultyFileSystem files;
          files.fail_call(n, error);
          write_once();
        }
        EXPECT_EQ(message(), expected->message);
        EXPECT_EQ(unsaved_changes, expected->message == kWritten ? 0 : 1);
        // Where the device failed the roll back too (a full device), the
        // journal stays for the next open, which finishes it.
        if (dir.names().count(".OLD.DAT.kanatune-journal")) {
          EXPECT_EQ(error, kShortWrite);
          EXPECT_EQ(probe_data_file(path.c_str()), PROBE_DATA_FILE);
        }
        std::set<std::string> left = names;
        if (!s.exists && expected->new_text) left.insert("OLD.DAT");
        EXPECT_EQ(dir.names(), left);
        if (s.exists || expected->new_text) {
          EXPECT_EQ(read_file(path), expected->new_text ? new_bytes : old_bytes);
        }
        if (s.linked) {
          EXPECT_EQ(read_file(link), read_file(path));
        }
      }
    }
  }
}

// A file-size limit below the new text's length: the write fails like any
// other, no signal ends the program, and the file is as it was.
TEST_F(DataCommands, AFileSizeLimitFailsTheWriteAndLeavesTheFile) {
  const std::string path = dir / "OLD.DAT";
  const std::string link = dir / "LINK.DAT";
  const std::string old_bytes = example_file();
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "in place" : "replaced");
    std::filesystem::remove(link);
    write_file(path, old_bytes);
    if (linked) {
      ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    }
    discard_note();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(append_note("a note long enough for the limit"));
    const ChildEnd end = run_in_child([&] {
      signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{4096, 4096};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
      unsaved_changes = 1;
      type_path(path);
      m.keys("Y");
      run(write_data_command);
      return message() == "書き込みに失敗しました。" && unsaved_changes == 1 ? 0 : 1;
    });
    EXPECT_TRUE(end.exited && end.code == 0) << end.describe();
    EXPECT_EQ(read_file(path), old_bytes);
    std::set<std::string> names = {"OLD.DAT"};
    if (linked) names.insert("LINK.DAT");
    EXPECT_EQ(dir.names(), names);
  }
}

// A signal that would end the program in the middle of the write waits for
// the write to end: the file is then wholly new and nothing is left beside
// it, in place or not. (The child's signal actions are the defaults.)
TEST_F(DataCommands, ASignalDuringTheWriteWaitsForItsEnd) {
  const std::string path = dir / "OLD.DAT";
  const std::string link = dir / "LINK.DAT";
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    for (bool linked : {false, true}) {
      SCOPED_TRACE(testing::Message() << strsignal(sig) << (linked ? ", in place" : ", replaced"));
      std::filesystem::remove(link);
      write_file(path, example_file("old note\n"));
      if (linked) {
        ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
      }
      const ChildEnd end = run_in_child([&] {
        FaultyFileSystem files;
        // Raised at the first write into the file.
        files.before_call = [&](size_t, FileOp op) {
          if (op == FileOp::write) raise(sig);
        };
        type_path(path);
        m.keys("Y");
        run(write_data_command);
        return 0;  // not reached: the signal ends the child
      });
      EXPECT_EQ(end.signal, sig) << end.describe();
      EXPECT_EQ(read_file(path), example_file());
      std::set<std::string> names = {"OLD.DAT"};
      if (linked) names.insert("LINK.DAT");
      EXPECT_EQ(dir.names(), names);
    }
  }
}

// A process killed outright leaves its temporary file; the next write of
// the same file removes it, and nothing that is not ours.
TEST_F(DataCommands, TheNextWriteRemovesWhatAKilledWriteLeft) {
  const std::string path = dir / "OLD.DAT";
  write_file(path, example_file("old note\n"));
  const ChildEnd killed = run_in_child([&] {
    FaultyFileSystem files;
    files.before_call = [](size_t, FileOp op) {
      if (op == FileOp::sync) raise(SIGKILL);
    };
    type_path(path);
    m.keys("Y");
    run(write_data_command);
    return 0;
  });
  ASSERT_EQ(killed.signal, SIGKILL) << killed.describe();
  ASSERT_EQ(dir.names().size(), 2u) << "the killed write left its temporary file";
  write_file(dir / ".OLD.DAT.kanatune-x", "not ours");
  write_file(dir / ".OLD.DAT.other-1", "not ours");

  type_path(path);
  m.keys("Y");
  run(write_data_command);
  EXPECT_EQ(message(), "データファイルに書き込みました。");
  EXPECT_EQ(read_file(path), example_file());
  EXPECT_EQ(dir.names(), (std::set<std::string>{"OLD.DAT", ".OLD.DAT.kanatune-x", ".OLD.DAT.other-1"}));
}

// A read-only file is never written, also when root writes it.
TEST_F(DataCommands, AReadOnlyFileIsNotWritten) {
  const std::string path = dir / "RO.DAT";
  const std::string bytes = example_file("old note\n");
  write_file(path, bytes);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  unsaved_changes = 1;
  type_path(path);
  m.keys("Y");
  run(write_data_command);
  EXPECT_EQ(message(), "書き込みに失敗しました。");
  EXPECT_EQ(unsaved_changes, 1);
  EXPECT_EQ(read_file(path), bytes);
  EXPECT_EQ(dir.names(), std::set<std::string>{"RO.DAT"});
}

// A data file that cannot be read while it is recognised is neither taken
// for a new path nor for another kind of file.
TEST_F(DataCommands, AReadFailureWhileRecognisingIsAReadFailure) {
  const std::string path = dir / "A.DAT";
  const std::string bytes = example_file("old note\n");
  for (void (*command)() : {read_data_command, write_data_command}) {
    write_file(path, bytes);
    unsaved_changes = 1;
    FaultyFileSystem files;
    files.fail_next(FileOp::read);
    data_file_path[0] = '\0';
    type_path(path);
    run(command);
    EXPECT_EQ(message(), "読み込みに失敗しました。");
    EXPECT_EQ(unsaved_changes, 1);
    EXPECT_EQ(read_file(path), bytes);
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
  const auto refused = [&] {
    run(write_data_command);
    return message() == "KANATUNEのデータファイルではありません。" && unsaved_changes == 1;
  };
  if (geteuid() != 0) {
    EXPECT_TRUE(refused());
  } else {
    ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    const ChildEnd end = run_in_child([&] {
      if (!become_nobody()) return kNoUnprivilegedUser;
      if (access(dir.path().c_str(), W_OK | X_OK) != 0 || access(path.c_str(), R_OK) == 0) {
        return kNoUnprivilegedUser;
      }
      return refused() ? 0 : 1;
    });
    if (end.exited && end.code == kNoUnprivilegedUser) GTEST_SKIP() << "no unprivileged user to run as";
    EXPECT_TRUE(end.exited && end.code == 0) << end.describe();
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

// A note that finds no memory is a failed read, not a read with lines left
// out that the next write would lose.
TEST_F(DataCommands, ANoteWithoutMemoryIsAReadFailure) {
  const std::string path = dir / "IN.DAT";
  std::string note;
  for (int i = 0; i < 100; ++i) note += std::string(100, 'n') + "\n";
  write_file(path, example_file(note));
  unsaved_changes = 1;
  type_path(path);
  {
    NoMemoryForNoteBeyond heap(4096);
    run(read_data_command);
  }
  EXPECT_EQ(message(), "読み込みに失敗しました。");
  EXPECT_EQ(unsaved_changes, 1);
  EXPECT_EQ(read_file(path), example_file(note));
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
