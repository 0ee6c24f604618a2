#include "app/system_commands.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "files/dos_file.h"
#include "machine/vram.h"
#include "screen/path_prompt.h"
#include "screen/text_screen.h"
#include "sysfile/driver_versions.h"
#include "sysfile/driver_writer.h"
#include "testing/child_process.h"
#include "testing/commands.h"
#include "testing/faulty_file_system.h"
#include "testing/program_state.h"
#include "testing/screen_text.h"
#include "testing/scripted_machine.h"
#include "testing/synthetic_driver.h"

namespace {

// Function 22 is 0 in the defaults, so this value there shows that a record was changed or loaded.
constexpr KeyCode CTRL_D = MOD_CTRL | 37;

// Members are built in the order declared, so dir has to stay above path, whose initializer calls
// it.
class SystemCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    // Starts at 1 so that a command that clears the flag can be told from one that leaves it
    // alone.
    unsaved_changes = 1;
    // The path goes through the prompt, so a temporary directory with too long a name stops the
    // test here and not later as a puzzling missing file.
    ASSERT_LE(path.size(), static_cast<size_t>(PATH_MAX_TEXT));
  }
  void TearDown() override { discard_note(); }

  // A driver of the build that holds the defaults with CTRL+D on function
  // 22 and the small-kana letter X.
  std::string prepared_driver(int version) {
    write_file(path, synthetic_driver(version));
    custom_data.keys[22] = CTRL_D;
    custom_data.modes[7] = 0x58;
    // Stored through the driver writer directly, so no prompt or question uses up scripted input.
    EXPECT_EQ(store_driver_data(path.c_str(), static_cast<int16_t>(version)), DRIVER_OK);
    // Puts the record back to the defaults, so that values seen after a later read can only have
    // come from the file.
    reset_defaults();
    return read_file(path);
  }
  // Needs the leading :: because this member hides the helper of the same name and would otherwise
  // call itself.
  void type_path(const std::string& p) { ::type_path(m, system_file_path, p); }
  void run(void (*command)()) { run_command(m, command); }

  ScriptedMachine m;
  TempDir dir;
  std::string path = dir.file("NECAIK1.DRV");
};

TEST_F(SystemCommands, ReadTakesTheCustomizationAndNamesTheBuild) {
  for (int v = 0; v < DRIVER_VERSION_COUNT; ++v) {
    SCOPED_TRACE(driver_versions[v].display_name);
    prepared_driver(v);
    // The read of the round before left the flag at 0.
    unsaved_changes = 1;
    type_path(path);
    run(read_system_data);
    EXPECT_EQ(message(), "システムファイル(" + std::string(driver_versions[v].display_name) +
                             ")のカスタマイズデータを読み込みました。");
    // A read asks nothing, so the guide set before the driver was identified is still there at the
    // end.
    EXPECT_EQ(guide(), "[処理中]");
    EXPECT_EQ(unsaved_changes, 0);
    EXPECT_EQ(custom_data.keys[22], CTRL_D);
    EXPECT_EQ(custom_data.modes[7], 0x58);
  }
}

TEST_F(SystemCommands, ReadFailuresChangeNothing) {
  // Order matters: path is not removed between cases, so the one without a file has to come before
  // those that write it.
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
    // A marker that differs from what a load would bring: a failed read that stored part of its
    // data, or reset the record first, would lose it.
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
  // A good driver exists, so it is the cancel and not a missing file that keeps the record as it
  // is.
  prepared_driver(0);
  std::strcpy(system_file_path, "OLD.DRV");
  // ESC at the path prompt makes ask_for_driver return -1 before it shows anything, hence the
  // empty message below and the old path kept.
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
  // Makes the record differ from the file, so that the write has something to change at the hook.
  custom_data.keys[22] = 0;
  // A bare RET accepts the path left in system_file_path by the read; the Y after it answers the
  // question.
  m.console("\r");
  m.keys("Y");
  run(write_system_data);
  EXPECT_EQ(message(), "カスタマイズデータを書き込みました。");
  EXPECT_EQ(read_file(path).substr(driver_versions[2].hook_at, 3), "\xF8\x58\xC3");
}

TEST_F(SystemCommands, WriteAsksAndWritesOnlyOnYes) {
  // Keys outside the accepted set are passed over: in "XA Y" the X, the A and the space do nothing
  // and Y writes. Lower case counts as upper case.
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
    // Captured while the command waits for the key, because after a yes the result replaces the
    // question on the message row.
    m.on_key_wait = [&] {
      question = message();
      question_guide = guide();
    };
    type_path(path);
    m.keys(c.keys);
    run(write_system_data);
    // The hook refers to strings local to this round, so it is taken off before they go.
    m.on_key_wait = nullptr;
    EXPECT_EQ(question, "システムファイル(DOS5.0A)を変更します。よろしいですか?");
    EXPECT_EQ(question_guide, "Y=変更  N=取消");
    const std::string after = read_file(path);
    if (c.writes) {
      EXPECT_EQ(message(), "カスタマイズデータを書き込みました。");
      EXPECT_EQ(unsaved_changes, 0);
      EXPECT_EQ(after.substr(driver_versions[4].hook_at, 1), "\xE9");
    } else {
      // A no shows no message of its own, so the question stays on the row.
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
  // Gives each function a key code of its own: f = 0 takes 33 and f = 27 takes 60, all with CTRL.
  for (int f = 0; f < 28; ++f) too_many.keys[f] = static_cast<KeyCode>(MOD_CTRL | (33 + f));
  struct Case {
    const char* what;
    std::string image;  // empty: no file
    // Whether the command gets as far as the question. A file refused during identification never
    // asks, and a Y queued for it would be left unread.
    bool asks;
    bool read_only;
    bool too_many_keys;
    const char* message;
  } const cases[] = {
      {"no file", "", false, false, false, "システムファイルが見つかりません。"},
      {"no known build", filler(0xF000), false, false, false, "正しいシステムファイルではありません。"},
      // Read-only as the MS-DOS attribute was, also for root.
      {"read-only", synthetic_driver(0), true, true, false, "書き込みに失敗しました。"},
      {"too short for its build", synthetic_driver(3).substr(0, patched_end(3) - 1), true, false, false,
       "書き込みに失敗しました。"},
      {"more than 32 base keys", synthetic_driver(1), true, false, true,
       "ベースキーはこれ以上設定できません(32個まで)。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removed, not just overwritten: the first case needs no file there, and the read-only file of
    // an earlier case could refuse to be opened for writing.
    std::remove(path.c_str());
    if (!c.image.empty()) write_file(path, c.image);
    if (c.read_only) {
      ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    }
    if (c.too_many_keys) {
      custom_data = too_many;
    } else {
      reset_defaults();
    }
    unsaved_changes = 1;
    type_path(path);
    if (c.asks) m.keys("Y");
    run(write_system_data);
    EXPECT_EQ(message(), c.message);
    EXPECT_EQ(unsaved_changes, 1);
    // With no file, image is empty, so this also checks that the failed write did not create one
    // with content.
    EXPECT_EQ(read_file(path), c.image);
  }
}

// A file that cannot be read while its build is looked for is of no known
// kind: neither missing nor another file, and nothing is written.
TEST_F(SystemCommands, AReadFailureWhileIdentifyingIsAReadFailure) {
  const std::string image = synthetic_driver(2);
  // Both commands identify the driver through ask_for_driver, so the same fault has to give the
  // same message. No answer is queued, since the write fails before its question.
  for (void (*command)() : {read_system_data, write_system_data}) {
    for (FileOp op : {FileOp::seek, FileOp::read}) {
      SCOPED_TRACE(file_op_name(op));
      write_file(path, image);
      FaultyFileSystem files;
      files.fail_next(op);
      type_path(path);
      run(command);
      EXPECT_EQ(message(), "読み込みに失敗しました。");
      EXPECT_EQ(unsaved_changes, 1);
      EXPECT_EQ(read_file(path), image);
    }
  }
}

// A driver that another file of another build replaces before any read
// of the command is read whole as one file: the build named is the one
// whose blocks were read.
TEST_F(SystemCommands, ADriverSwappedWhileReadIsReadAsOneFile) {
  // DOS5.0 with no key on function 22, DOS3.3C with CTRL+D there.
  const std::string other = dir.file("OTHER.DRV");
  write_file(other, synthetic_driver(3));
  ASSERT_EQ(store_driver_data(other.c_str(), 3), DRIVER_OK);
  const std::string five = read_file(other);
  const std::string three = prepared_driver(0);
  size_t reads = 0;
  {
    FaultyFileSystem files;
    type_path(path);
    run(read_system_data);
    for (size_t n = 0; n < files.calls.size(); ++n)
      reads += files.calls[n] == FileOp::read && files.call_paths[n] == path;
  }
  ASSERT_GT(reads, 0u);
  for (size_t k = 0; k < reads; ++k) {
    SCOPED_TRACE("swapped before read " + std::to_string(k));
    write_file(path, three);
    write_file(other, five);
    reset_defaults();
    FaultyFileSystem files;
    size_t seen = 0;
    files.before_call = [&](size_t n, FileOp op) {
      if (op != FileOp::read || files.call_paths[n] != path || seen++ != k) return;
      ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    };
    type_path(path);
    run(read_system_data);
    if (message() == "システムファイル(DOS3.3C)のカスタマイズデータを読み込みました。") {
      EXPECT_EQ(custom_data.keys[22], CTRL_D);
    } else {
      EXPECT_EQ(message(), "システムファイル(DOS5.0)のカスタマイズデータを読み込みました。");
      EXPECT_EQ(custom_data.keys[22], 0);
    }
  }
}

// A fault at any single operation of the write command, each of them with
// each error it can meet, leaves the driver exactly as it was or exactly as
// the whole write makes it, says which, and leaves nothing beside it.
TEST_F(SystemCommands, AFaultAtAnyOperationLeavesTheDriverWhollyOldOrNew) {
  // Two builds, of either kind of identification.
  for (int version : {1, 3}) {
    SCOPED_TRACE(driver_versions[version].display_name);
    const std::string old_image = synthetic_driver(version);
    reset_defaults();
    custom_data.keys[22] = CTRL_D;  // a write that changes every block
    const CustomData record = custom_data;
    const auto write_once = [&] {
      // A new file each time: nothing of the last run (a journal's mark
      // left behind by a fault) changes this one's calls.
      std::remove(path.c_str());
      write_file(path, old_image);
      custom_data = record;
      unsaved_changes = 1;
      type_path(path);
      m.on_key_wait = [&] { m.keys("Y"); };  // the question, when it comes
      run(write_system_data);
    };
    std::vector<FileOp> calls;
    std::vector<std::string> paths;
    {
      FaultyFileSystem files;
      write_once();
      ASSERT_EQ(message(), "カスタマイズデータを書き込みました。");
      calls = files.calls;
      paths = files.call_paths;
    }
    const std::string new_image = read_file(path);
    ASSERT_NE(new_image, old_image);

    constexpr const char* kWritten = "カスタマイズデータを書き込みました。";
    constexpr const char* kWriteFailed = "書き込みに失敗しました。";
    // The look for a disk image, the identification's handle, then the
    // write's; the journal, the directory while the journal is there, and
    // once it is gone.
    // MARK: the write's handle as the journal's mark is made durable on
    // it, before the journal is there.
    enum Handle { PROBE, IDENTIFY, WRITE, MARK, JOURNAL, DIR_JOURNAL, DIR };
    struct Expected {
      Handle handle;
      FileOp op;
      const char* message;
      bool new_bytes;
    } const table[] = {
        {PROBE, FileOp::open, "システムファイルが見つかりません。", false},
        {PROBE, FileOp::fstat, "システムファイルが見つかりません。", false},
        {PROBE, FileOp::lock, "システムファイルが見つかりません。", false},
        {PROBE, FileOp::seek, "読み込みに失敗しました。", false},
        {PROBE, FileOp::read, "読み込みに失敗しました。", false},
        {PROBE, FileOp::close, kWritten, true},
        // A mark that cannot be read is read again as the journal is looked for.
        {PROBE, FileOp::fgetxattr, kWritten, true},
        {IDENTIFY, FileOp::fgetxattr, kWritten, true},
        {WRITE, FileOp::fgetxattr, kWritten, true},
        // A file of one name is written without the mark where it cannot
        // be had; a mark left once the journal is gone is nothing.
        {WRITE, FileOp::fsetxattr, kWritten, true},
        {MARK, FileOp::sync, kWritten, true},
        {WRITE, FileOp::fremovexattr, kWritten, true},
        {IDENTIFY, FileOp::open, "システムファイルが見つかりません。", false},
        {IDENTIFY, FileOp::fstat, "システムファイルが見つかりません。", false},
        {IDENTIFY, FileOp::lock, "システムファイルが見つかりません。", false},
        {IDENTIFY, FileOp::seek, "読み込みに失敗しました。", false},
        {IDENTIFY, FileOp::read, "読み込みに失敗しました。", false},
        {IDENTIFY, FileOp::close, kWritten, true},
        {WRITE, FileOp::open, kWriteFailed, false},
        {WRITE, FileOp::fstat, kWriteFailed, false},
        {WRITE, FileOp::lock, kWriteFailed, false},
        // Identified again on the handle, the old bytes read into the journal.
        {WRITE, FileOp::seek, kWriteFailed, false},
        {WRITE, FileOp::read, kWriteFailed, false},
        {WRITE, FileOp::write, kWriteFailed, false},
        {WRITE, FileOp::sync, kWriteFailed, false},
        // On the device already: the write has happened.
        {WRITE, FileOp::close, kWritten, true},
        {JOURNAL, FileOp::open, kWriteFailed, false},
        {JOURNAL, FileOp::write, kWriteFailed, false},
        {JOURNAL, FileOp::sync, kWriteFailed, false},
        {JOURNAL, FileOp::close, kWritten, true},
        // A journal that stayed would roll the driver back at the next open.
        {JOURNAL, FileOp::unlink, kWriteFailed, false},
        {DIR_JOURNAL, FileOp::open, kWriteFailed, false},
        {DIR_JOURNAL, FileOp::sync, kWriteFailed, false},
        {DIR_JOURNAL, FileOp::close, kWritten, true},
        {DIR, FileOp::open, kWritten, true},
        {DIR, FileOp::sync, kWritten, true},
        {DIR, FileOp::close, kWritten, true},
    };
    int opens = 0;
    bool journal_gone = true;
    bool journal_seen = false;
    for (size_t n = 0; n < calls.size(); ++n) {
      const FileOp op = calls[n];
      Handle handle = journal_gone ? DIR : DIR_JOURNAL;
      if (paths[n].find(".kanatune-journal") != std::string::npos) {
        handle = JOURNAL;
        journal_gone = op == FileOp::unlink;
        journal_seen = true;
      } else if (paths[n] == path) {
        if (op == FileOp::open) ++opens;
        handle = opens <= 1 ? PROBE : opens == 2 ? IDENTIFY : WRITE;
        if (handle == WRITE && op == FileOp::sync && !journal_seen && calls[n - 1] == FileOp::fsetxattr) handle = MARK;
      }
      const Expected* expected = nullptr;
      for (const Expected& e : table) {
        if (e.handle == handle && e.op == op) expected = &e;
      }
      ASSERT_NE(expected, nullptr) << "call " << n << ": " << file_op_name(op) << " is not in the table";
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
        if (dir.names().count(".NECAIK1.DRV.kanatune-journal")) {
          EXPECT_EQ(error, kShortWrite);
          EXPECT_EQ(identify_driver(path.c_str()), version);
        }
        const std::string now = read_file(path);
        EXPECT_EQ(first_difference(now, expected->new_bytes ? new_image : old_image), -1);
        EXPECT_EQ(dir.names(), std::set<std::string>{"NECAIK1.DRV"});
      }
    }
  }
}

// A file-size limit below the colour bytes: the blocks before them are
// written, the colours fail. No signal ends the program, and the driver is
// as it was.
TEST_F(SystemCommands, AFileSizeLimitFailsTheWriteAndLeavesTheDriver) {
  const std::string image = synthetic_driver(3);
  write_file(path, image);
  custom_data.keys[22] = CTRL_D;
  // In a child because the limit stays with the process, and a lowered hard limit generally cannot
  // be raised again for later tests.
  const ChildEnd end = run_in_child([&] {
    // The default action ends the process, so a child that exits normally shows that the write
    // command itself copes with the signal.
    signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{16 * 1024, 16 * 1024};
    // Code 2 marks a limit that could not be set, apart from 1 for a wrong result.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    type_path(path);
    m.keys("Y");
    run(write_system_data);
    // The child changes its own copy of the memory, so the message and the flag are judged here;
    // the parent can check only the exit code and the files.
    return message() == "書き込みに失敗しました。" && unsaved_changes == 1 ? 0 : 1;
  });
  EXPECT_TRUE(end.exited && end.code == 0) << end.describe();
  EXPECT_EQ(first_difference(read_file(path), image), -1);
  EXPECT_EQ(dir.names(), std::set<std::string>{"NECAIK1.DRV"});
}

}  // namespace
