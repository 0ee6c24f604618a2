/*
 * Runs the DOS-style file calls against real files in a temporary directory: binary handles that
 * read and write in place, and text streams that write CR LF and replace the old file only on a
 * successful close. The tests start from one 1024-byte driver file and compare bytes, modes and
 * directory listings, so a stray temporary file shows up as well. One-shot faults armed through
 * inject_file_fault stand in for disk errors.
 */
#include "host/dos_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/inotify.h>
#endif

#include <cstring>
#include <set>
#include <string>

#include "testing/temp_dir.h"
#include "text/sjis.h"

namespace {

// The byte at any offset is the offset's low eight bits, so a read shows by its value where it
// took place.
std::string bytes_0_to_255(int times = 1) {
  std::string s;
  for (int t = 0; t < times; ++t)
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

// Follows symbolic links. A missing file gives 0, the same as a file with no permission bits.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The armed fault is one variable for the whole process. It is cleared before and after each test,
// since a fault that no call used up would otherwise fail a call in the next test.
class DosFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty path, typed() would build names from the root directory. A fatal failure here
    // keeps the test body from running.
    ASSERT_FALSE(dir.path().empty());
    dir.make_dir("pc98");
    dir.write("pc98/NecAik1.drv", bytes_0_to_255(4));
    inject_file_fault(FileFault::none);
  }
  void TearDown() override { inject_file_fault(FileFault::none); }

  // The path as the prompt would hold it: below the test directory in
  // capitals.
  std::string typed(const char* rest) const { return dir.path() + rest; }

  // Writes text through a text stream; the result of text_close.
  bool write_text(const std::string& path, const std::string& text) {
    TextWriter* w = text_create(path.c_str());
    if (!w) return false;
    // A writer is released exactly once: by text_abandon after a failed write, otherwise by
    // text_close, which frees it even when it fails.
    if (!text_write(w, text.data(), text.size())) {
      text_abandon(w);
      return false;
    }
    return text_close(w);
  }

  // The marker text for a failed open makes the comparison fail instead of crashing; last is left
  // untouched then. Otherwise last receives the negative code that ended the reading.
  std::string read_text(const std::string& path, int* last = nullptr) {
    TextReader* r = text_open(path.c_str());
    if (!r) return "<no file>";
    std::string out;
    int c;
    while ((c = text_getc(r)) >= 0) out += static_cast<char>(c);
    if (last) *last = c;
    text_close(r);
    return out;
  }

  TestTempDir dir;
};

TEST_F(DosFile, ReadsAtAbsolutePositions) {
  const int h = dos_open(typed("/PC98/NECAIK1.DRV").c_str(), OpenMode::read);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos_file_size(h), 1024);
  unsigned char b[8];
  // 0x2FE lies two bytes before a multiple of 256, so the four bytes are FE FF 00 01.
  ASSERT_TRUE(dos_seek(h, 0x2FE));
  ASSERT_TRUE(dos_read_exact(h, b, 4));
  EXPECT_EQ(b[0], 0xFE);
  EXPECT_EQ(b[3], 0x01);
  ASSERT_TRUE(dos_seek(h, 0x10));
  EXPECT_EQ(dos_read(h, b, 1), 1);
  EXPECT_EQ(b[0], 0x10);

  ASSERT_TRUE(dos_seek(h, 1020));
  EXPECT_EQ(dos_read(h, b, 8), 4) << "fewer only at the end";
  ASSERT_TRUE(dos_seek(h, 1020));
  EXPECT_FALSE(dos_read_exact(h, b, 8)) << "a short read is a failure";
  // Seeking past the end succeeds. The read then gives 0, the end of the file, and not the -1 of
  // an error.
  ASSERT_TRUE(dos_seek(h, 5000));
  EXPECT_EQ(dos_read(h, b, 8), 0);
  EXPECT_TRUE(dos_close(h));
  // Nothing is opened in between, so the descriptor number cannot have been given to another file.
  EXPECT_LT(dos_read(h, b, 1), 0) << "a closed handle";
}

TEST_F(DosFile, WritesInPlaceWithoutTruncating) {
  const std::string path = typed("/PC98/NECAIK1.DRV");
  const int h = dos_open(path.c_str(), OpenMode::write);
  ASSERT_GE(h, 0);
  ASSERT_TRUE(dos_seek(h, 0x100));
  // The line feed must stay one byte: CR is added by text streams only.
  ASSERT_TRUE(dos_write(h, "\xAA\xBB\n", 3));
  ASSERT_TRUE(dos_seek(h, 2));
  ASSERT_TRUE(dos_write(h, "Z", 1));
  EXPECT_TRUE(dos_commit(h));
  EXPECT_TRUE(dos_close(h));

  // Both replacements keep the length, so the expected file is still 1024 bytes.
  std::string expected = bytes_0_to_255(4);
  expected.replace(0x100, 3, "\xAA\xBB\n");
  expected[2] = 'Z';
  EXPECT_EQ(dir.read("pc98/NecAik1.drv"), expected) << "no translation, no truncation";
}

TEST_F(DosFile, OpenFailsLikeAMissingFile) {
  dir.make_dir("sub");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A link to nothing fails in stat, which looks at the target and not at the link.
  ASSERT_EQ(symlink("gone", (dir / "dangling").c_str()), 0);
  const std::string cases[] = {
      "",
      typed("/PC98/MISSING.DRV"),
      typed("/NOPE/NECAIK1.DRV"),
      typed("/SUB"),
      typed("/PC98/"),
      typed("/FIFO"),  // must not wait for a writer either
      typed("/DANGLING"),
  };
  // All three ways of opening must refuse each path, and must return at once even for the FIFO.
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(dos_open(path.c_str(), OpenMode::read), -1);
    EXPECT_EQ(dos_open(path.c_str(), OpenMode::write), -1);
    EXPECT_EQ(text_open(path.c_str()), nullptr);
  }
  EXPECT_EQ(dir.names("pc98"), std::set<std::string>{"NecAik1.drv"}) << "opening for writing creates nothing";
  EXPECT_EQ(dir.names(), (std::set<std::string>{"pc98", "sub", "fifo", "dangling"}));
}

#ifdef __linux__
// Opening a device acts on it (a serial line's modem signals, a watchdog's
// timer), so what is no file is refused unopened. A FIFO stands in for the
// device: inotify sees every open of it.
TEST_F(DosFile, WhatIsNoFileIsNeverOpened) {
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("fifo", (dir / "to-fifo").c_str()), 0);
  // Non-blocking, so that the read at the end returns -1 when no event is queued instead of
  // waiting for one.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch has to stand before the first attempt, as inotify reports only what happens after it
  // is added.
  ASSERT_GE(inotify_add_watch(watch, (dir / "fifo").c_str(), IN_OPEN), 0);
  for (const char* name : {"/FIFO", "/TO-FIFO"}) {
    SCOPED_TRACE(name);
    const std::string path = typed(name);
    EXPECT_EQ(dos_open(path.c_str(), OpenMode::read), -1);
    EXPECT_EQ(dos_open(path.c_str(), OpenMode::write), -1);
    EXPECT_EQ(text_open(path.c_str()), nullptr);
    // text_create checks the type of the final target before its trial open for writing, so it
    // causes no event either.
    EXPECT_EQ(text_create(path.c_str()), nullptr);
  }
  char events[512];
  EXPECT_EQ(read(watch, events, sizeof events), -1) << "the FIFO was opened";
  close(watch);
}
#endif

TEST_F(DosFile, InjectedFaultsFailOnce) {
  const std::string path = typed("/PC98/NECAIK1.DRV");
  // A fault stays armed until a call of its own kind meets it. The read open passes it by and the
  // first write open uses it up.
  inject_file_fault(FileFault::open_write);
  const int r = dos_open(path.c_str(), OpenMode::read);
  EXPECT_GE(r, 0) << "a read open is no write open";
  EXPECT_EQ(dos_open(path.c_str(), OpenMode::write), -1);
  const int h = dos_open(path.c_str(), OpenMode::write);
  ASSERT_GE(h, 0) << "once only";

  unsigned char b[4];
  inject_file_fault(FileFault::read);
  EXPECT_EQ(dos_read(r, b, 4), -1);
  inject_file_fault(FileFault::read);
  EXPECT_FALSE(dos_read_exact(r, b, 4));
  // The two failed reads returned before touching the descriptor, so the position is still 0 and
  // four bytes can be read.
  EXPECT_TRUE(dos_read_exact(r, b, 4));

  inject_file_fault(FileFault::write);
  // The fault strikes before any byte is written, which is why the file is unchanged at the end of
  // the test.
  EXPECT_FALSE(dos_write(h, "x", 1));
  inject_file_fault(FileFault::commit);
  EXPECT_FALSE(dos_commit(h));
  EXPECT_TRUE(dos_commit(h));
  inject_file_fault(FileFault::close);
  EXPECT_FALSE(dos_close(h));
  // An injected close failure is reported after the descriptor has really been closed, so the
  // caller must not close it again.
  EXPECT_EQ(fcntl(h, F_GETFD), -1) << "the handle is gone all the same";
  EXPECT_TRUE(dos_close(r));
  EXPECT_EQ(dir.read("pc98/NecAik1.drv"), bytes_0_to_255(4));
}

// The output is 35909 bytes: eight full buffers of 4096 are flushed on the way and the remaining
// 3141 bytes at close.
TEST_F(DosFile, TextLinesAreWrittenWithCrLf) {
  // Long enough to cross the stream's buffer with a line break at each edge.
  std::string text, expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string line = (i % 7 == 0) ? "" : "[KEY] " + std::to_string(i) + "\x95\x5c";
    text += line + "\n";
    expected += line + "\r\n";
  }
  // CR is added only in front of a line feed. A CR already in the text stays single, and a last
  // line without a break gets none.
  text += "\rno end";
  expected += "\rno end";
  ASSERT_TRUE(write_text(typed("/PC98/NEW.DAT"), text));
  EXPECT_EQ(dir.read("pc98/NEW.DAT"), expected) << "created under the name as typed";
  EXPECT_EQ(dir.names("pc98"), (std::set<std::string>{"NecAik1.drv", "NEW.DAT"}));

  ASSERT_TRUE(write_text(typed("/PC98/NEW.DAT"), "short\n"));
  EXPECT_EQ(dir.read("pc98/NEW.DAT"), "short\r\n") << "an existing file is truncated";

  // An empty stream has nothing to flush, yet its file is still created and renamed into place.
  ASSERT_TRUE(write_text(typed("/PC98/EMPTY.DAT"), ""));
  EXPECT_EQ(dir.read("pc98/EMPTY.DAT"), "");
}

TEST_F(DosFile, NewFileGetsTheUmaskOldFileKeepsItsMode) {
  // The umask belongs to the whole process, so it is restored before an assertion can leave the
  // test. 0666 less 027 gives 0640.
  const mode_t saved = umask(027);
  const bool made = write_text(typed("/PC98/A.DAT"), "a\n");
  umask(saved);
  ASSERT_TRUE(made);
  EXPECT_EQ(mode_of(dir / "pc98/A.DAT"), 0640u);

  dir.write("pc98/old.dat", "old\r\n");
  // The replacement is created with 0600, so 0604 can come only from the old file's mode being
  // carried over.
  ASSERT_EQ(chmod((dir / "pc98/old.dat").c_str(), 0604), 0);
  ASSERT_TRUE(write_text(typed("/PC98/OLD.DAT"), "new\n"));
  EXPECT_EQ(dir.read("pc98/old.dat"), "new\r\n") << "the existing file, found in any case";
  EXPECT_EQ(mode_of(dir / "pc98/old.dat"), 0604u);
  EXPECT_EQ(dir.names("pc98"), (std::set<std::string>{"NecAik1.drv", "A.DAT", "old.dat"}));
}

TEST_F(DosFile, FailedTextWriteKeepsTheOldFile) {
  dir.write("pc98/keep.dat", "old\r\n");
  ASSERT_EQ(chmod((dir / "pc98/keep.dat").c_str(), 0640), 0);
  const std::string path = typed("/PC98/KEEP.DAT");
  // The armed write fault strikes at the first flush, when byte 4097 no longer fits. The short
  // text stays in the buffer, so there the same fault appears only in text_close.
  const std::string big(20000, 'x');  // more than one buffer: written before close
  struct Case {
    FileFault fault;
    bool fails_in_write;
  } cases[] = {
      {FileFault::write, true},
      {FileFault::write, false},
      {FileFault::commit, false},
      {FileFault::close, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    TextWriter* w = text_create(path.c_str());
    ASSERT_NE(w, nullptr);
    inject_file_fault(c.fault);
    // The conditional makes a temporary string, which the reference keeps alive to the end of the
    // loop body.
    const std::string& text = c.fails_in_write ? big : std::string("new\n");
    const bool wrote = text_write(w, text.data(), text.size());
    EXPECT_EQ(wrote, !c.fails_in_write);
    if (!wrote) {
      EXPECT_FALSE(text_write(w, "y\n", 2)) << "a failed stream stays failed";
    }
    // In the first case the fault is already used up, so this failure comes from the writer's own
    // failed flag. The call frees the writer in every case.
    EXPECT_FALSE(text_close(w));
    EXPECT_EQ(dir.read("pc98/keep.dat"), "old\r\n");
    EXPECT_EQ(mode_of(dir / "pc98/keep.dat"), 0640u);
    EXPECT_EQ(dir.names("pc98"), (std::set<std::string>{"NecAik1.drv", "keep.dat"})) << "no temporary file left";
  }

  TextWriter* w = text_create(path.c_str());
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(text_write(w, "new\n", 4));
  text_abandon(w);
  EXPECT_EQ(dir.read("pc98/keep.dat"), "old\r\n");
  EXPECT_EQ(dir.names("pc98"), (std::set<std::string>{"NecAik1.drv", "keep.dat"}));
}

TEST_F(DosFile, TextCreateRefusals) {
  dir.write("pc98/ro.dat", "old\r\n");
  dir.make_dir("pc98/sub");
  // These two names differ only in case, so the directory must be on a case-sensitive file system.
  dir.write("pc98/Two", "");
  dir.write("pc98/two", "");
  struct Case {
    const char* typed;
    FileFault fault;
  } cases[] = {
      {"/PC98/RO.DAT", FileFault::open_write},  // exists, cannot be written
      {"/PC98/NEW.DAT", FileFault::create},
      {"/NOPE/NEW.DAT", FileFault::none},
      {"/PC98/SUB", FileFault::none},
      {"/PC98/SUB/", FileFault::none},
      {"/PC98/TWO", FileFault::none},  // which one?
      {"", FileFault::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    inject_file_fault(c.fault);
    // An empty case must reach text_create as an empty path; typed() would turn it into the test
    // directory itself.
    const std::string path = c.typed[0] ? typed(c.typed) : std::string();
    TextWriter* w = text_create(path.c_str());
    EXPECT_EQ(w, nullptr);
    if (w) text_abandon(w);
    // Disarms a fault that the refusal may have come too early to use, so the next case starts
    // clean.
    inject_file_fault(FileFault::none);
  }
  EXPECT_EQ(dir.read("pc98/ro.dat"), "old\r\n");
  EXPECT_EQ(dir.names("pc98"), (std::set<std::string>{"NecAik1.drv", "ro.dat", "sub", "Two", "two"}));
  EXPECT_EQ(dir.names(), std::set<std::string>{"pc98"});
}

TEST_F(DosFile, ReadOnlyFileRefusedWithoutFaultInjection) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  dir.write("ro.dat", "old\r\n");
  ASSERT_EQ(chmod((dir / "ro.dat").c_str(), 0444), 0);
  // Renaming over a file needs write permission on its directory only. The trial open in
  // text_create is what protects a read-only file.
  EXPECT_EQ(text_create(typed("/RO.DAT").c_str()), nullptr);
  EXPECT_EQ(dos_open(typed("/RO.DAT").c_str(), OpenMode::write), -1);
  EXPECT_EQ(dir.read("ro.dat"), "old\r\n");
}

TEST_F(DosFile, SymbolicLinkKeptItsTargetReplaced) {
  dir.make_dir("store/deep");
  dir.write("store/deep/real.dat", "old\r\n");
  ASSERT_EQ(chmod((dir / "store/deep/real.dat").c_str(), 0600), 0);
  // A relative target counts from the link's own directory: store/hop leads to
  // store/deep/real.dat. Joining it to the starting directory would miss the file.
  ASSERT_EQ(symlink("deep/real.dat", (dir / "store/hop").c_str()), 0);
  ASSERT_EQ(symlink("store/hop", (dir / "link.dat").c_str()), 0);
  ASSERT_EQ(symlink("store/deep/later.dat", (dir / "dangling.dat").c_str()), 0);

  ASSERT_TRUE(write_text(typed("/LINK.DAT"), "new\n"));
  // readlink adds no terminator. The zeroed array and the byte held back supply it.
  char target[256] = {};
  ASSERT_GT(readlink((dir / "link.dat").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "store/hop");
  EXPECT_EQ(dir.read("store/deep/real.dat"), "new\r\n");
  EXPECT_EQ(mode_of(dir / "store/deep/real.dat"), 0600u);
  struct stat st;
  // lstat, because stat would follow the link and report the regular file behind it.
  ASSERT_EQ(lstat((dir / "store/hop").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // Creating text goes through a dangling link, although opening one fails. The target's directory
  // must exist already.
  ASSERT_TRUE(write_text(typed("/DANGLING.DAT"), "made\n"));
  EXPECT_EQ(dir.read("store/deep/later.dat"), "made\r\n") << "the link's target is created";
  ASSERT_EQ(lstat((dir / "dangling.dat").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  EXPECT_EQ(dir.names(), (std::set<std::string>{"pc98", "store", "link.dat", "dangling.dat"}));
  // The temporary file is made beside the final target, not beside the link, and has to be gone
  // from there.
  EXPECT_EQ(dir.names("store/deep"), (std::set<std::string>{"real.dat", "later.dat"}));
  EXPECT_EQ(read_text(typed("/LINK.DAT")), "new\n");
}

TEST_F(DosFile, JapaneseDirectoryTypedInShiftJis) {
  // In Shift-JIS both 表 (95 5C) and ソ (83 5C) end in the backslash byte, so a path split byte by
  // byte would break inside them.
  dir.make_dir("データ/表ソ");
  ASSERT_TRUE(write_text(typed("\\データ\\表ソ\\設定.DAT"_sj), "\x95\x5c\n"));
  EXPECT_EQ(dir.read("データ/表ソ/設定.DAT"), "\x95\x5c\r\n");
  EXPECT_EQ(read_text(typed("/データ/表ソ/設定.dat"_sj)), "\x95\x5c\n");

  // A wave dash named as U+301C reads back from Shift-JIS as U+FF5E: the
  // file there is the one replaced, not a second one made beside it.
  dir.write("データ/1\u301C3.dat", "old\r\n");
  ASSERT_TRUE(write_text(typed("/データ/1\uFF5E3.DAT"_sj), "new\n"));
  EXPECT_EQ(dir.read("データ/1\u301C3.dat"), "new\r\n");
  EXPECT_EQ(dir.names("データ"), (std::set<std::string>{"表ソ", "1\u301C3.dat"}));
}

// CR is dropped wherever it stands, even after the lead byte 83, and reading stops at the first
// 1A. In the last case CR is at offset 4095 and LF at 4096, so a 4096-byte boundary parts them.
// The literals after 1A are split because a hex escape would take in a following hex digit.
TEST_F(DosFile, TextReaderDropsCrAndEndsAt1A) {
  struct Case {
    std::string file;
    std::string read;
  } cases[] = {
      {"[MODE]\r\nA=1\r\n", "[MODE]\nA=1\n"},
      {"a\rb\r\r\nc", "ab\nc"},
      {"line\r\n\x1A" "after\r\n", "line\n"},
      {"\x1A", ""},
      {"", ""},
      {"\x95\x5c\x83\x0d\x0a", "\x95\x5c\x83\x0a"},
      {std::string(4095, 'q') + "\r\n" + std::string(4096, 'r') + "\x1A" "s", std::string(4095, 'q') + "\n" + std::string(4096, 'r')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.substr(0, 20));
    dir.write("pc98/t.dat", c.file);
    int last = 0;
    EXPECT_EQ(read_text(typed("/PC98/T.DAT"), &last), c.read);
    EXPECT_EQ(last, kTextEnd);
  }

  // The file left by the last case still has an "s" behind its 1A, which a further call must not
  // return.
  TextReader* r = text_open(typed("/PC98/T.DAT").c_str());
  ASSERT_NE(r, nullptr);
  while (text_getc(r) >= 0) {
  }
  EXPECT_EQ(text_getc(r), kTextEnd) << "and stays at the end";
  text_close(r);
}

TEST_F(DosFile, TextReadErrorMidFile) {
  dir.write("pc98/t.dat", std::string(6000, 'a'));
  TextReader* r = text_open(typed("/PC98/T.DAT").c_str());
  ASSERT_NE(r, nullptr);
  int taken = 0;
  // The first byte is fetched before the fault is armed, so the error meets a later read from the
  // disk and not the first one.
  ASSERT_EQ(text_getc(r), 'a');
  ++taken;
  inject_file_fault(FileFault::read);
  int c;
  while ((c = text_getc(r)) == 'a') ++taken;
  EXPECT_EQ(c, kTextError);
  EXPECT_LT(taken, 6000);
  // The fault was used up by the first error, so the second can come only from the state kept in
  // the reader.
  EXPECT_EQ(text_getc(r), kTextError) << "the error stays";
  text_close(r);
}

}  // namespace
