#include "files/text_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef __EMSCRIPTEN__
#include <sys/xattr.h>
#endif
#ifdef __linux__
#include <sys/inotify.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "testing/child_process.h"
#include "testing/faulty_file_system.h"
#include "testing/temp_dir.h"
#include "text/sjis.h"

namespace {

std::string bytes_0_to_255(int times = 1) {
  std::string s;
  for (int t = 0; t < times; ++t)
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class DosFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    dir.make_dir("pc98");
    dir.write("pc98/NecAik1.drv", bytes_0_to_255(4));
  }

  // The path as the prompt would hold it: below the test directory in
  // capitals.
  std::string typed(const char* rest) const { return dir.path() + rest; }

  // Writes text through a text stream; the result of text_close.
  bool write_text(const std::string& path, const std::string& text) {
    TextWriter* w = text_create(path.c_str());
    if (!w) return false;
    if (!text_write(w, text.data(), text.size())) {
      text_abandon(w);
      return false;
    }
    return text_close(w);
  }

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
  ASSERT_TRUE(dos_seek(h, 5000));
  EXPECT_EQ(dos_read(h, b, 8), 0);
  EXPECT_TRUE(dos_close(h));
  EXPECT_LT(dos_read(h, b, 1), 0) << "a closed handle";
}

TEST_F(DosFile, WritesInPlaceWithoutTruncating) {
  const std::string path = typed("/PC98/NECAIK1.DRV");
  const int h = dos_open(path.c_str(), OpenMode::update);
  ASSERT_GE(h, 0);
  const WriteRange ranges[] = {{0x100, "\xAA\xBB\n", 3}, {2, "Z", 1}};
  ASSERT_TRUE(dos_write_ranges(h, ranges, 2));
  EXPECT_TRUE(dos_close(h));

  std::string expected = bytes_0_to_255(4);
  expected.replace(0x100, 3, "\xAA\xBB\n");
  expected[2] = 'Z';
  EXPECT_EQ(dir.read("pc98/NecAik1.drv"), expected) << "no translation, no truncation";
}

TEST_F(DosFile, OpenFailsLikeAMissingFile) {
  dir.make_dir("sub");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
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
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, (dir / "fifo").c_str(), IN_OPEN), 0);
  for (const char* name : {"/FIFO", "/TO-FIFO"}) {
    SCOPED_TRACE(name);
    const std::string path = typed(name);
    EXPECT_EQ(dos_open(path.c_str(), OpenMode::read), -1);
    EXPECT_EQ(dos_open(path.c_str(), OpenMode::write), -1);
    EXPECT_EQ(text_open(path.c_str()), nullptr);
    EXPECT_EQ(text_create(path.c_str()), nullptr);
  }
  char events[512];
  EXPECT_EQ(read(watch, events, sizeof events), -1) << "the FIFO was opened";
  close(watch);
}
#endif

TEST_F(DosFile, FailuresAreReported) {
  const std::string path = typed("/PC98/NECAIK1.DRV");
  FaultyFileSystem files;
  files.fail_next(FileOp::open);
  EXPECT_EQ(dos_open(path.c_str(), OpenMode::update), -1);
  files.fail_next(FileOp::fstat);
  EXPECT_EQ(dos_open(path.c_str(), OpenMode::read), -1);
  const int r = dos_open(path.c_str(), OpenMode::read);
  ASSERT_GE(r, 0);

  unsigned char b[4];
  files.fail_next(FileOp::read);
  EXPECT_EQ(dos_read(r, b, 4), -1);
  files.fail_next(FileOp::read);
  EXPECT_FALSE(dos_read_exact(r, b, 4));
  EXPECT_TRUE(dos_read_exact(r, b, 4));
  files.fail_next(FileOp::seek);
  EXPECT_FALSE(dos_seek(r, 4));
  files.fail_next(FileOp::fstat);
  EXPECT_EQ(dos_file_size(r), -1);
  EXPECT_TRUE(dos_close(r));

  // One writer at a time: the reader's lock is gone now.
  const int h = dos_open(path.c_str(), OpenMode::update);
  ASSERT_GE(h, 0);
  const WriteRange x{0, "x", 1}, xyz{0, "xyz", 3};
  files.fail_next(FileOp::write);
  EXPECT_FALSE(dos_write_ranges(h, &x, 1));
  files.fail_next(FileOp::write, kShortWrite);
  EXPECT_FALSE(dos_write_ranges(h, &xyz, 1)) << "a short write and then a full device";
  files.fail_next(FileOp::sync);
  EXPECT_FALSE(dos_commit(h));
  EXPECT_TRUE(dos_commit(h));
  files.fail_next(FileOp::close);
  EXPECT_FALSE(dos_close(h));
  EXPECT_EQ(fcntl(h, F_GETFD), -1) << "the handle is gone all the same";
  EXPECT_EQ(dir.read("pc98/NecAik1.drv"), bytes_0_to_255(4)) << "nothing of a failed write";
}

TEST_F(DosFile, TextLinesAreWrittenWithCrLf) {
  // Long enough to cross the stream's buffer with a line break at each edge.
  std::string text, expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string line = (i % 7 == 0) ? "" : "[KEY] " + std::to_string(i) + "\x95\x5c";
    text += line + "\n";
    expected += line + "\r\n";
  }
  text += "\rno end";
  expected += "\rno end";
  ASSERT_TRUE(write_text(typed("/PC98/NEW.DAT"), text));
  EXPECT_EQ(dir.read("pc98/NEW.DAT"), expected) << "created under the name as typed";
  EXPECT_EQ(dir.names("pc98"), (std::set<std::string>{"NecAik1.drv", "NEW.DAT"}));

  ASSERT_TRUE(write_text(typed("/PC98/NEW.DAT"), "short\n"));
  EXPECT_EQ(dir.read("pc98/NEW.DAT"), "short\r\n") << "an existing file is truncated";

  ASSERT_TRUE(write_text(typed("/PC98/EMPTY.DAT"), ""));
  EXPECT_EQ(dir.read("pc98/EMPTY.DAT"), "");
}

TEST_F(DosFile, ManyWritesOfEverySizeAreWrittenWithCrLf) {
  // More than a few of the stream's largest buffers, given in pieces of
  // every size from one byte on, cut anywhere, with line ends at every
  // place of a block of 16 bytes, in runs, first and last.
  std::string text = "\n\n";
  for (int i = 0; text.size() < 1500000; ++i) {
    text.append(static_cast<size_t>(i % 37), static_cast<char>('a' + i % 26));
    text.append(i % 11 == 0 ? 3 : 1, '\n');
    if (i % 1000 == 0) text.append(70000, '\x81');
  }
  text += "\n";
  std::string expected;
  for (char c : text) {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  // A file of one name, and one of two, written in place.
  dir.write("pc98/old.dat", "old\r\n");
  ASSERT_EQ(link((dir / "pc98/old.dat").c_str(), (dir / "pc98/also.dat").c_str()), 0);
  for (const char* name : {"/PC98/NEW.DAT", "/PC98/OLD.DAT"}) {
    SCOPED_TRACE(name);
    TextWriter* w = text_create(typed(name).c_str());
    ASSERT_NE(w, nullptr);
    size_t at = 0;
    for (size_t piece = 1; at < text.size(); piece = piece * 3 % 100003) {
      const size_t n = std::min(piece, text.size() - at);
      ASSERT_TRUE(text_write(w, text.data() + at, n));
      at += n;
    }
    ASSERT_TRUE(text_close(w));
  }
  EXPECT_TRUE(dir.read("pc98/NEW.DAT") == expected);
  EXPECT_TRUE(dir.read("pc98/also.dat") == expected);
}

TEST_F(DosFile, NewFileGetsTheUmaskOldFileKeepsItsMode) {
  const mode_t saved = umask(027);
  const bool made = write_text(typed("/PC98/A.DAT"), "a\n");
  umask(saved);
  ASSERT_TRUE(made);
  EXPECT_EQ(mode_of(dir / "pc98/A.DAT"), 0640u);

  dir.write("pc98/old.dat", "old\r\n");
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
  const std::string big(20000, 'x');  // more than one buffer: written before close
  struct Case {
    FileOp op;
    bool fails_in_write;
  } cases[] = {
      {FileOp::write, true},  {FileOp::write, false},  {FileOp::sync, false},
      {FileOp::close, false}, {FileOp::rename, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(file_op_name(c.op));
    TextWriter* w = text_create(path.c_str());
    ASSERT_NE(w, nullptr);
    FaultyFileSystem files;
    files.fail_next(c.op);
    const std::string& text = c.fails_in_write ? big : std::string("new\n");
    const bool wrote = text_write(w, text.data(), text.size());
    EXPECT_EQ(wrote, !c.fails_in_write);
    if (!wrote) {
      EXPECT_FALSE(text_write(w, "y\n", 2)) << "a failed stream stays failed";
    }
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
  ASSERT_EQ(chmod((dir / "pc98/ro.dat").c_str(), 0444), 0);  // read-only, also for root
  dir.write("pc98/rw.dat", "old\r\n");
  dir.make_dir("pc98/sub");
  dir.write("pc98/Two", "");
  dir.write("pc98/two", "");
  struct Case {
    const char* typed;
    bool fault;  // the first open fails
  } cases[] = {
      {"/PC98/RO.DAT", false},
      {"/PC98/RW.DAT", true},   // exists, cannot be written
      {"/PC98/NEW.DAT", true},  // cannot be created
      {"/NOPE/NEW.DAT", false},
      {"/PC98/SUB", false},
      {"/PC98/SUB/", false},
      {"/PC98/TWO", false},  // which one?
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    FaultyFileSystem files;
    if (c.fault) files.fail_next(FileOp::open);
    const std::string path = c.typed[0] ? typed(c.typed) : std::string();
    TextWriter* w = text_create(path.c_str());
    EXPECT_EQ(w, nullptr);
    if (w) text_abandon(w);
  }
  EXPECT_EQ(dir.read("pc98/ro.dat"), "old\r\n");
  EXPECT_EQ(dir.read("pc98/rw.dat"), "old\r\n");
  EXPECT_EQ(dir.names("pc98"),
            (std::set<std::string>{"NecAik1.drv", "ro.dat", "rw.dat", "sub", "Two", "two"}));
  EXPECT_EQ(dir.names(), std::set<std::string>{"pc98"});
}

// A file without any write bit is read-only, for root too; a file that only
// its owner may write is refused to anyone else by the host.
TEST_F(DosFile, ReadOnlyFileRefusedWithoutFaultInjection) {
  dir.write("ro.dat", "old\r\n");
  dir.write("theirs.dat", "old\r\n");
  ASSERT_EQ(chmod((dir / "ro.dat").c_str(), 0444), 0);
  ASSERT_EQ(chmod((dir / "theirs.dat").c_str(), 0644), 0);
  const auto refused = [&] {
    bool all = true;
    for (const char* name : {"/RO.DAT", "/THEIRS.DAT"}) {
      all = all && text_create(typed(name).c_str()) == nullptr;
      for (OpenMode mode : {OpenMode::write, OpenMode::update})
        all = all && dos_open(typed(name).c_str(), mode) == -1;
    }
    return all;
  };
  if (geteuid() == 0) {
    ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown((dir / "ro.dat").c_str(), kNobody, kNobody), 0);
    TextWriter* w = text_create(typed("/THEIRS.DAT").c_str());
    EXPECT_NE(w, nullptr) << "root may write what has a write bit";
    text_abandon(w);
    const ChildEnd end = run_in_child([&] {
      if (!become_nobody()) return kNoUnprivilegedUser;
      return refused() ? 0 : 1;
    });
    if (end.exited && end.code == kNoUnprivilegedUser) GTEST_SKIP() << "no unprivileged user to run as";
    EXPECT_TRUE(end.exited && end.code == 0) << end.describe();
  } else {
    EXPECT_TRUE(refused());
  }
  EXPECT_EQ(dir.read("ro.dat"), "old\r\n");
  EXPECT_EQ(dir.read("theirs.dat"), "old\r\n");
}

// Replacing a file by a new one beside it would split its hard links, give
// another user's file to the writer, and fail where the sticky directory
// keeps others' files: there it is written in place, through the journal.
// A directory that takes no new file takes no journal either: the file is
// not written at all, rather than without a way back after a crash. Run as
// an unprivileged user, as such a user meets these.
TEST_F(DosFile, WritesInPlaceWhereReplacingWouldChangeMoreThanTheText) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set the scene for another user";
  dir.make_dir("own");     // the user's own directory
  dir.make_dir("shared");  // sticky, anyone's
  dir.make_dir("closed");  // the user may not add to it
  dir.write("own/linked.dat", "old\r\n");
  ASSERT_EQ(link((dir / "own/linked.dat").c_str(), (dir / "own/other-name").c_str()), 0);
  dir.write("own/group.dat", "old\r\n");  // the user's, of a group the user is not in
  dir.write("own/plain.dat", "old\r\n");
  dir.write("shared/root.dat", "old\r\n");  // root's, that anyone may write
  dir.write("closed/open.dat", "old\r\n");
  for (const char* d : {"", "own"}) ASSERT_EQ(chown((dir / d).c_str(), kNobody, kNobody), 0);
  for (const char* f : {"own/linked.dat", "own/plain.dat"})
    ASSERT_EQ(chown((dir / f).c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown((dir / "own/group.dat").c_str(), kNobody, 0), 0);
  ASSERT_EQ(chmod((dir / "own/group.dat").c_str(), 0664), 0);
  ASSERT_EQ(chmod((dir / "shared").c_str(), 01777), 0);
  ASSERT_EQ(chmod((dir / "shared/root.dat").c_str(), 0666), 0);
  ASSERT_EQ(chmod((dir / "closed").c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir / "closed/open.dat").c_str(), 0666), 0);
  struct stat before[5];
  const char* files[5] = {"own/linked.dat", "own/group.dat", "own/plain.dat", "shared/root.dat",
                          "closed/open.dat"};
  for (int i = 0; i < 5; ++i) ASSERT_EQ(stat((dir / files[i]).c_str(), &before[i]), 0);

  const ChildEnd end = run_in_child([&] {
    if (!become_nobody()) return kNoUnprivilegedUser;
    int failed = 0;
    for (const char* typed_name : {"/OWN/LINKED.DAT", "/OWN/GROUP.DAT", "/OWN/PLAIN.DAT", "/SHARED/ROOT.DAT"}) {
      if (!write_text(typed(typed_name), "new\n")) {
        std::fprintf(stderr, "%s was not written\n", typed_name);
        ++failed;
      }
    }
    if (write_text(typed("/CLOSED/OPEN.DAT"), "new\n")) {
      std::fprintf(stderr, "/CLOSED/OPEN.DAT was written without a journal\n");
      ++failed;
    }
    return failed;
  });
  if (end.exited && end.code == kNoUnprivilegedUser) GTEST_SKIP() << "no unprivileged user to run as";
  ASSERT_TRUE(end.exited && end.code == 0) << end.describe();
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(files[i]);
    struct stat after;
    ASSERT_EQ(stat((dir / files[i]).c_str(), &after), 0);
    EXPECT_EQ(dir.read(files[i]), i == 4 ? "old\r\n" : "new\r\n");
    EXPECT_EQ(after.st_uid, before[i].st_uid);
    EXPECT_EQ(after.st_gid, before[i].st_gid);
    EXPECT_EQ(after.st_mode, before[i].st_mode);
    // Only the plain file, which nothing ties to its inode, was replaced.
    EXPECT_EQ(after.st_ino == before[i].st_ino, i != 2);
  }
  EXPECT_EQ(dir.read("own/other-name"), "new\r\n");
  EXPECT_EQ(dir.names("own"), (std::set<std::string>{"linked.dat", "other-name", "group.dat", "plain.dat"}));
  EXPECT_EQ(dir.names("shared"), std::set<std::string>{"root.dat"});
  EXPECT_EQ(dir.names("closed"), std::set<std::string>{"open.dat"});
}

// Writing in place keeps the old text until the new one is complete, and
// puts it back when the new one cannot be: shorter or longer than the old.
TEST_F(DosFile, InPlaceWriteThatFailsPutsTheOldTextBack) {
  const std::string old_text = "the old text\r\n";
  for (const std::string& text : {std::string("new\n"), std::string(9000, 'n')}) {
    for (FileOp op : {FileOp::seek, FileOp::write, FileOp::truncate, FileOp::sync}) {
      SCOPED_TRACE(testing::Message() << file_op_name(op) << ", " << text.size() << " bytes");
      dir.write("pc98/linked.dat", old_text);
      ASSERT_EQ(link((dir / "pc98/linked.dat").c_str(), (dir / "pc98/link2").c_str()), 0);
      TextWriter* w = text_create(typed("/PC98/LINKED.DAT").c_str());
      ASSERT_NE(w, nullptr);
      ASSERT_TRUE(text_write(w, text.data(), text.size()));
      EXPECT_EQ(dir.read("pc98/linked.dat"), old_text) << "nothing is written before the text is complete";
      FaultyFileSystem files;
      files.fail_next(op, op == FileOp::write ? kShortWrite : EIO);
      EXPECT_FALSE(text_close(w));
      EXPECT_EQ(dir.read("pc98/linked.dat"), old_text);
      EXPECT_EQ(dir.names("pc98"), (std::set<std::string>{"NecAik1.drv", "linked.dat", "link2"}));
      std::remove((dir / "pc98/link2").c_str());
    }
  }
}

TEST_F(DosFile, SymbolicLinkKeptItsTargetReplaced) {
  dir.make_dir("store/deep");
  dir.write("store/deep/real.dat", "old\r\n");
  ASSERT_EQ(chmod((dir / "store/deep/real.dat").c_str(), 0600), 0);
  ASSERT_EQ(symlink("deep/real.dat", (dir / "store/hop").c_str()), 0);
  ASSERT_EQ(symlink("store/hop", (dir / "link.dat").c_str()), 0);
  ASSERT_EQ(symlink("store/deep/later.dat", (dir / "dangling.dat").c_str()), 0);

  ASSERT_TRUE(write_text(typed("/LINK.DAT"), "new\n"));
  char target[256] = {};
  ASSERT_GT(readlink((dir / "link.dat").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "store/hop");
  EXPECT_EQ(dir.read("store/deep/real.dat"), "new\r\n");
  EXPECT_EQ(mode_of(dir / "store/deep/real.dat"), 0600u);
  struct stat st;
  ASSERT_EQ(lstat((dir / "store/hop").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  ASSERT_TRUE(write_text(typed("/DANGLING.DAT"), "made\n"));
  EXPECT_EQ(dir.read("store/deep/later.dat"), "made\r\n") << "the link's target is created";
  ASSERT_EQ(lstat((dir / "dangling.dat").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  EXPECT_EQ(dir.names(), (std::set<std::string>{"pc98", "store", "link.dat", "dangling.dat"}));
  EXPECT_EQ(dir.names("store/deep"), (std::set<std::string>{"real.dat", "later.dat"}));
  EXPECT_EQ(read_text(typed("/LINK.DAT")), "new\n");
}

// In a sticky directory that others may write, a link is followed only
// when it is this user's or the directory owner's, as the kernel's
// fs.protected_symlinks has it, whoever runs the program: another user's
// link planted there never makes root read, write or create where it points.
TEST_F(DosFile, LinksInStickyDirectoriesFollowedAsTheKernelWould) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  dir.make_dir("shared");
  dir.make_dir("mine");
  ASSERT_EQ(chmod((dir / "shared").c_str(), 01777), 0);
  dir.write("mine/secret.dat", "mine\r\n");
  struct Case {
    const char* link;
    uid_t owner;
    bool followed;
  } const cases[] = {
      {"theirs.dat", kNobody, false},
      {"own.dat", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const std::string link = dir / ("shared/" + std::string(c.link));
    ASSERT_EQ(symlink((dir / "mine/secret.dat").c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.owner, c.owner), 0);
    const std::string typed_link = typed("/SHARED/") + c.link;
    const int h = dos_open(typed_link.c_str(), OpenMode::read);
    EXPECT_EQ(h >= 0, c.followed);
    if (h >= 0) dos_close(h);
    EXPECT_EQ(write_text(typed_link, "new\n"), c.followed);
    EXPECT_EQ(dir.read("mine/secret.dat"), c.followed ? "new\r\n" : "mine\r\n");
    dir.write("mine/secret.dat", "mine\r\n");
  }
  // A planted link to a name not yet there creates nothing.
  const std::string dangling = dir / "shared/new.dat";
  ASSERT_EQ(symlink((dir / "mine/made.dat").c_str(), dangling.c_str()), 0);
  ASSERT_EQ(lchown(dangling.c_str(), kNobody, kNobody), 0);
  EXPECT_FALSE(write_text(typed("/SHARED/NEW.DAT"), "new\n"));
  EXPECT_EQ(dir.names("mine"), std::set<std::string>{"secret.dat"});
  // Outside such a directory another user's link is followed.
  const std::string plain = dir / "mine/link.dat";
  ASSERT_EQ(symlink("secret.dat", plain.c_str()), 0);
  ASSERT_EQ(lchown(plain.c_str(), kNobody, kNobody), 0);
  EXPECT_TRUE(write_text(typed("/MINE/LINK.DAT"), "new\n"));
  EXPECT_EQ(dir.read("mine/secret.dat"), "new\r\n");
}

#ifndef __EMSCRIPTEN__  // no extended attributes there
// A replaced file keeps its extended attributes (ACLs are some); where one
// cannot be given to the new file, the file is written in place instead.
TEST_F(DosFile, ExtendedAttributesAreKept) {
  const std::string path = dir / "pc98/attr.dat";
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused on the new file" : "copied");
    dir.write("pc98/attr.dat", "old\r\n");
    if (setxattr(path.c_str(), "user.kanatune", "kept", 4, 0) != 0) GTEST_SKIP() << "no user attributes here";
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    {
      FaultyFileSystem files;
      if (refused) files.fail_next(FileOp::fsetxattr, ENOTSUP);
      ASSERT_TRUE(write_text(typed("/PC98/ATTR.DAT"), "new\n"));
    }
    EXPECT_EQ(dir.read("pc98/attr.dat"), "new\r\n");
    char value[16] = {};
    EXPECT_EQ(getxattr(path.c_str(), "user.kanatune", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, refused) << "in place only where it must be";
    EXPECT_EQ(dir.names("pc98"), (std::set<std::string>{"NecAik1.drv", "attr.dat"}));
    unlink(path.c_str());
  }
}
#endif

TEST_F(DosFile, JapaneseDirectoryTypedInShiftJis) {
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
  ASSERT_EQ(text_getc(r), 'a');
  ++taken;
  FaultyFileSystem files;
  files.fail_next(FileOp::read);
  int c;
  while ((c = text_getc(r)) == 'a') ++taken;
  EXPECT_EQ(c, kTextError);
  EXPECT_LT(taken, 6000);
  EXPECT_EQ(text_getc(r), kTextError) << "the error stays";
  text_close(r);
}

}  // namespace
