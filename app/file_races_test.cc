// Another program at the same file: a second writer, a reader, a file
// swapped or made at the name while a command asks its question or writes.
// One writer at a time; nothing is replaced that was not asked for; every
// report is true.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "app/data_commands.h"
#include "app/system_commands.h"
#include "cli/cli_convert.h"
#include "cli/cli_output.h"
#include "custom/custom_data.h"
#include "datafile/data_probe.h"
#include "datafile/data_writer.h"
#include "screen/path_prompt.h"
#include "sysfile/driver_versions.h"
#include "sysfile/driver_writer.h"
#include "testing/commands.h"
#include "testing/data_files.h"
#include "testing/disk_images.h"
#include "testing/faulty_file_system.h"
#include "testing/run_program.h"
#include "testing/screen_text.h"
#include "testing/scripted_machine.h"
#include "testing/synthetic_driver.h"

namespace {

using data_test::example_file;

// An open file description of its own with a lock on the whole file, as
// another process would hold it.
class HeldLock {
 public:
  HeldLock(const std::string& path, short type) {
    fd_ = open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    locked_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &fl) == 0;
  }
  ~HeldLock() { release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool locked() const { return locked_; }
  void release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

class FileRaces : public data_test::DataFixture {
 protected:
  void type(char* buffer, const std::string& path) { type_path(m, buffer, path); }
  void run(void (*command)()) { run_command(m, command); }
  ScriptedMachine m;
};

// A second writer waits for the first, up to 2 s, then fails as a write
// failure; a reader waits for a writer and then fails as a read failure.
// Nothing is written meanwhile.
TEST_F(FileRaces, ASecondWriterWaitsThenFails) {
  const std::string driver = dir / "NECAIK1.DRV";
  const std::string data = dir / "OLD.DAT";
  write_file(driver, synthetic_driver(1));
  write_file(data, example_file("old\n"));
  const auto names = dir.names();
  HeldLock on_driver(driver, F_WRLCK);
  HeldLock on_data(data, F_WRLCK);
  ASSERT_TRUE(on_driver.locked() && on_data.locked());

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(store_driver_data(driver.c_str(), 1), DRIVER_FILE_FAILED);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_EQ(write_data_file(data.c_str()), DATA_FAILED);
  EXPECT_EQ(probe_data_file(data.c_str()), DATA_FAILED);
  EXPECT_EQ(read_file(driver), synthetic_driver(1));
  EXPECT_EQ(read_file(data), example_file("old\n"));
  EXPECT_EQ(dir.names(), names);

  // Through the menu, the messages of a write and of a read.
  type(system_file_path, driver);
  run(write_system_data);
  EXPECT_EQ(message(), "読み込みに失敗しました。");
  on_driver.release();
  on_data.release();
  // Readers share: a reader's lock keeps a writer out, not another reader.
  HeldLock reading(data, F_RDLCK);
  ASSERT_TRUE(reading.locked());
  EXPECT_EQ(probe_data_file(data.c_str()), PROBE_DATA_FILE);
  EXPECT_EQ(write_data_file(data.c_str()), DATA_FAILED);
}

// One writer of a disk image at a time, whichever file in it is written:
// a writer waits up to 2 s for another's lock on the image file, then
// fails as a write failure (status 6 on the command line) with nothing of
// the image written; a reader waits for a writer and fails as a read.
TEST_F(FileRaces, ASecondWriterOfAnImageWaitsThenFails) {
  if (run_tool("mtype -V") != 0) GTEST_SKIP() << "no mtools";
  const std::string image = dir / "DISK.HDI";
  make_test_hdi(image, {{"/NECAIK1.DRV", synthetic_driver(3)}, {"/OLD.DAT", example_file("old\n")}});
  write_file(dir / "SRC.DAT", example_file("source\n"));
  const std::string before = read_file(image);
  const std::string driver = image + "::A:\\NECAIK1.DRV";
  const std::string data = image + "::A:\\OLD.DAT";
  {
    HeldLock writing(image, F_WRLCK);
    ASSERT_TRUE(writing.locked());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(identify_driver(driver.c_str()), DRIVER_FILE_FAILED);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    EXPECT_EQ(store_driver_data(driver.c_str(), 3), DRIVER_FILE_FAILED);
    EXPECT_EQ(write_data_file(data.c_str()), DATA_FAILED);
  }
  {
    HeldLock reading(image, F_RDLCK);
    ASSERT_TRUE(reading.locked());
    EXPECT_EQ(identify_driver(driver.c_str()), 3);
    EXPECT_EQ(store_driver_data(driver.c_str(), 3), DRIVER_FILE_FAILED);
    EXPECT_EQ(write_data_file(data.c_str()), DATA_FAILED);
    const ProgramResult convert = run_kanatune({"convert", "SRC.DAT", "DISK.HDI::A:\\NECAIK1.DRV"}, dir.path());
    EXPECT_EQ(convert.status, 6) << convert.err;
    EXPECT_NE(convert.err.find("書き込みに失敗しました: 他のプログラムが2秒以上ファイルを使用中でした"), std::string::npos)
        << convert.err;
  }
  EXPECT_EQ(read_file(image), before);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"DISK.HDI", "SRC.DAT"}));
  // Free again, the write goes in.
  EXPECT_EQ(store_driver_data(driver.c_str(), 3), DRIVER_OK);
  EXPECT_NE(read_file(image), before);
}

// Where the file system keeps no locks, files are read and written all the
// same.
// While another program holds a file, a command waits for it once, for
// the two seconds its message names, and says by its status whether a read
// or a write could not be made.
TEST_F(FileRaces, ACommandWaitsOnceAndSaysWhichFailed) {
  if (run_tool("mtype -V") != 0) GTEST_SKIP() << "no mtools";
  write_file(dir / "D.DRV", synthetic_driver(2));
  write_file(dir / "SRC.DAT", example_file("source\n"));
  make_test_hdi(dir / "DISK.HDI", {{"/NECAIK1.DRV", synthetic_driver(3)}});
  struct Case {
    const char* held;
    std::vector<std::string> args;
    int status;
  } const cases[] = {
      {"D.DRV", {"show", "D.DRV"}, 5},
      {"D.DRV", {"convert", "D.DRV", "NEW.DAT"}, 5},
      {"D.DRV", {"convert", "SRC.DAT", "D.DRV"}, 6},
      {"D.DRV", {"diff", "D.DRV", "D.DRV"}, 5},
      {"D.DRV", {"diff", "SRC.DAT", "D.DRV"}, 5},
      {"DISK.HDI", {"show", "DISK.HDI"}, 5},
      {"DISK.HDI", {"show", "DISK.HDI::A:\\NECAIK1.DRV"}, 5},
      {"DISK.HDI", {"convert", "SRC.DAT", "DISK.HDI"}, 6},
      {"DISK.HDI", {"convert", "SRC.DAT", "DISK.HDI::A:\\NECAIK1.DRV"}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + (c.args.size() > 2 ? c.args[2] : ""));
    HeldLock holding(dir / c.held, F_WRLCK);
    ASSERT_TRUE(holding.locked());
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult r = run_kanatune(c.args, dir.path());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find("他のプログラムが2秒以上ファイルを使用中でした"), std::string::npos) << r.err;
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::milliseconds(3900)) << "waited twice";
  }
  EXPECT_EQ(dir.names(), (std::set<std::string>{"D.DRV", "DISK.HDI", "SRC.DAT"}));
}

TEST_F(FileRaces, AFileSystemWithoutLocksIsUsedWithout) {
  const std::string driver = dir / "NECAIK1.DRV";
  write_file(driver, synthetic_driver(1));
  for (int error : {ENOLCK, EINVAL}) {
    FaultyFileSystem files;
    files.before_call = [&](size_t, FileOp op) {
      if (op == FileOp::lock) files.fail_next(FileOp::lock, error);
    };
    EXPECT_EQ(identify_driver(driver.c_str()), 1);
    EXPECT_EQ(store_driver_data(driver.c_str(), 1), DRIVER_OK);
    EXPECT_EQ(write_data_file((dir / "NEW.DAT").c_str()), DATA_OK);
    std::remove((dir / "NEW.DAT").c_str());
  }
}

// A writer that waited for another one writes once the other is done: the
// file the name then gives, never the one renamed away meanwhile.
TEST_F(FileRaces, AWriterThatWaitedWritesWhatTheNameNowGives) {
  const std::string data = dir / "OLD.DAT";
  const std::string away = dir / "AWAY.DAT";
  write_file(data, example_file("first\n"));
  // Two links: the file is written in place, so the lock is what keeps it.
  ASSERT_EQ(link(data.c_str(), away.c_str()), 0);
  auto first = std::make_unique<HeldLock>(data, F_WRLCK);
  ASSERT_TRUE(first->locked());
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The other writer puts a new file at the name and is done.
    write_file(dir / "NEXT.DAT", example_file("second\n"));
    std::rename((dir / "NEXT.DAT").c_str(), data.c_str());
    first->release();
  });
  reset_defaults();
  EXPECT_EQ(write_data_file(data.c_str()), DATA_OK);
  other.join();
  EXPECT_EQ(read_file(data), example_file());
  EXPECT_EQ(read_file(away), example_file("first\n")) << "the file renamed away is untouched";
}

// The driver is identified again on the handle that writes it: one of
// another build, or another file, put at the name during the question is
// refused with the message of a wrong file, and nothing is written.
TEST_F(FileRaces, ADriverSwappedDuringTheQuestionIsNotWritten) {
  const std::string driver = dir / "NECAIK1.DRV";
  const std::string other = synthetic_driver(3);
  const std::string unrelated = filler(76800);
  for (const std::string* swapped_in : {&other, &unrelated}) {
    write_file(driver, synthetic_driver(1));
    custom_data.keys[22] = MOD_CTRL | 37;
    unsaved_changes = 1;
    type(system_file_path, driver);
    m.on_key_wait = [&] {
      if (!m.script_empty()) return;
      write_file(dir / "SWAP.DRV", *swapped_in);
      std::rename((dir / "SWAP.DRV").c_str(), driver.c_str());
      m.keys("Y");
    };
    run(write_system_data);
    m.on_key_wait = nullptr;
    EXPECT_EQ(message(), "正しいシステムファイルではありません。");
    EXPECT_EQ(unsaved_changes, 1);
    EXPECT_EQ(read_file(driver), *swapped_in);
  }
  // On the command line, the same refusal is status 4.
  write_file(driver, synthetic_driver(1));
  EXPECT_EQ(store_driver_data(driver.c_str(), 2), DRIVER_UNKNOWN);
  EXPECT_EQ(read_file(driver), synthetic_driver(1));
}

// A data file that another kind of file replaced during the overwrite
// question is not written.
TEST_F(FileRaces, ADataFileSwappedDuringTheQuestionIsNotReplaced) {
  const std::string data = dir / "OLD.DAT";
  write_file(data, example_file("old\n"));
  type(data_file_path, data);
  m.on_key_wait = [&] {
    if (!m.script_empty()) return;
    write_file(dir / "MINE.TXT", "my own text\n");
    std::rename((dir / "MINE.TXT").c_str(), data.c_str());
    m.keys("Y");
  };
  unsaved_changes = 1;
  run(write_data_command);
  EXPECT_EQ(message(), "KANATUNEのデータファイルではありません。");
  EXPECT_EQ(unsaved_changes, 1);
  EXPECT_EQ(read_file(data), "my own text\n");
  EXPECT_EQ(dir.names(), std::set<std::string>{"OLD.DAT"});
}

// A file that appears at a new name while the new data file is written is
// never replaced: it is looked at again as if it had been there, a data
// file with the overwrite question (status 7 on the command line), any
// other with its refusal (status 4).
TEST_F(FileRaces, AFileThatAppearsWhileANewOneIsWrittenIsLookedAtAgain) {
  const std::string data = dir / "NEW.DAT";
  const std::string appeared_data = example_file("theirs\n");
  const std::string appeared_other = "their text\n";
  struct Case {
    const std::string* appears;
    const char* message;
    int status;
  } const cases[] = {
      {&appeared_data, "データファイルがすでに存在します。書き込んでよろしいですか?", CLI_EXISTS},
      {&appeared_other, "KANATUNEのデータファイルではありません。", CLI_WRONG_KIND},
  };
  for (const Case& c : cases) {
    for (bool menu : {true, false}) {
      SCOPED_TRACE(testing::Message() << *c.appears << (menu ? " in the menu" : " on the command line"));
      std::remove(data.c_str());
      write_file(dir / "SRC.DAT", example_file("source\n"));
      FaultyFileSystem files;
      files.before_call = [&](size_t, FileOp op) {
        if (op == FileOp::rename_noreplace && access(data.c_str(), F_OK) != 0) write_file(data, *c.appears);
      };
      std::string question;
      if (menu) {
        type(data_file_path, data);
        m.on_key_wait = [&] {
          if (!m.script_empty()) return;
          question = message();
          m.keys("N");
        };
        run(write_data_command);
        m.on_key_wait = nullptr;
        EXPECT_EQ(question.empty() ? message() : question, c.message);
      } else {
        const int status =
            convert_command(cli_path((dir / "SRC.DAT").c_str()), cli_path(data.c_str()), false);
        EXPECT_EQ(status, c.status);
      }
      EXPECT_EQ(read_file(data), *c.appears);
      EXPECT_EQ(dir.names(), (std::set<std::string>{"NEW.DAT", "SRC.DAT"}));
    }
  }
}

}  // namespace
