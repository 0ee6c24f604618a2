// What a crash leaves: for every point at which a crash can cut the write
// of a driver patch, of a data file written in place and of a data file
// replaced, and for the changes not yet flushed then (file data and
// directory entries) each kept or lost, and a journal's write torn, the
// files a crash would leave are built, the next open recovers, and the file
// must be wholly old or wholly new. A disk image is old or new as the volume
// it holds: what its free clusters hold does not count.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "datafile/data_probe.h"
#include "datafile/data_reader.h"
#include "datafile/data_writer.h"
#include "dos/dos_error.h"
#include "dos/file_system.h"
#include "dos/host_file.h"
#include "dos/journal.h"
#include "sysfile/driver_versions.h"
#include "sysfile/driver_writer.h"
#include "testing/child_process.h"
#include "testing/crash_recorder.h"
#include "testing/data_files.h"
#include "testing/disk_images.h"
#include "testing/faulty_file_system.h"
#include "testing/files.h"
#include "testing/program_state.h"
#include "testing/run_program.h"
#include "testing/synthetic_driver.h"
#include "testing/temp_dir.h"

namespace {

struct Scenario {
  const char* what;
  const char* target;
  std::function<void(const TestTempDir&)> prepare;
  std::function<bool(const std::string& path)> write;    // true on success
  std::function<bool(const std::string& path)> recover;  // an open by a later command
  // For a disk image: its bytes as they count (free clusters zeroed), which
  // of its writes a crash may tear besides the journal's, and what mtools
  // and fsck.fat say of it.
  std::function<std::string(const std::string& bytes)> as_counted = nullptr;
  std::function<bool(const CrashRecorder& rec, size_t step)> tear = nullptr;
  std::function<std::string(const std::string& path)> look = nullptr;
};

// The kept changes to try: every choice of a few; of many, all or none,
// each one alone lost or kept, and some at random.
std::vector<std::vector<size_t>> choices(const std::vector<size_t>& loose, std::mt19937& random) {
  std::vector<std::vector<size_t>> out;
  if (loose.size() <= 10) {
    for (uint32_t mask = 0; mask < (1u << loose.size()); ++mask) {
      std::vector<size_t> kept;
      for (size_t i = 0; i < loose.size(); ++i) {
        if (mask & (1u << i)) kept.push_back(loose[i]);
      }
      out.push_back(kept);
    }
    return out;
  }
  out.push_back(loose);
  out.push_back({});
  for (size_t i = 0; i < loose.size(); ++i) {
    std::vector<size_t> all_but = loose;
    all_but.erase(all_but.begin() + static_cast<long>(i));
    out.push_back(all_but);
    out.push_back({loose[i]});
  }
  for (int n = 0; n < 64; ++n) {
    std::vector<size_t> kept;
    for (size_t step : loose) {
      if (random() & 1) kept.push_back(step);
    }
    out.push_back(kept);
  }
  return out;
}

// Puts the directory in the state a crash left: the target keeps its inode
// where the crash left that one at its name, as the device would.
void build_state(const TestTempDir& dir, const CrashRecorder& rec, size_t cut,
                 const std::vector<size_t>& kept, const std::vector<size_t>& torn, const std::string& target) {
  const auto state = rec.after_crash(cut, kept, torn);
  const int start = rec.inode_at_start(target);
  const bool same_inode = rec.inode_after_crash(cut, kept, target) == start;
  for (const std::string& name : dir.names()) {
    // Other names of the target's inode stay: they are the same file.
    if (name != target && rec.inode_at_start(name) == start &&
        rec.inode_after_crash(cut, kept, name) == start) {
      continue;
    }
    if (name == target && same_inode) continue;
    unlink((dir / name).c_str());
  }
  for (const auto& [name, bytes] : state) {
    if (name != target && rec.inode_at_start(name) == start &&
        rec.inode_after_crash(cut, kept, name) == start) {
      continue;
    }
    const std::string path = dir / name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    if (name != target) chmod(path.c_str(), 0600);
  }
}

void crash_everywhere(const Scenario& s) {
  SCOPED_TRACE(s.what);
  TestTempDir dir;
  s.prepare(dir);
  const std::string path = dir / s.target;
  const auto counted = [&](const std::string& bytes) { return s.as_counted ? s.as_counted(bytes) : bytes; };
  const std::string old_bytes = counted(read_file(path));
  const std::string old_look = s.look ? s.look(path) : std::string();
  CrashRecorder rec(dir.path());
  ASSERT_TRUE(s.write(path));
  install_file_system(nullptr);
  const std::string new_bytes = counted(read_file(path));
  const std::string new_look = s.look ? s.look(path) : std::string();
  ASSERT_NE(new_bytes, old_bytes);
  ASSERT_NE(new_look.empty() ? "new" : new_look, old_look);
  ASSERT_GT(rec.steps(), 3u);
  std::set<std::string> looked_at;  // each state that differs in its free clusters once

  std::mt19937 random(19);
  size_t states = 0;
  for (size_t cut = 0; cut <= rec.steps(); ++cut) {
    struct Crash {
      std::vector<size_t> kept, torn;
    };
    std::vector<Crash> crashes;
    for (const std::vector<size_t>& kept : choices(rec.unflushed(cut), random)) crashes.push_back({kept, {}});
    // A journal torn with its trailer in place: only its checksum tells.
    for (size_t step : rec.tearable(cut, ".kanatune-journal")) crashes.push_back({rec.unflushed(cut), {step}});
    for (size_t step : rec.tearable(cut, s.target)) {
      if (s.tear && s.tear(rec, step)) crashes.push_back({rec.unflushed(cut), {step}});
    }
    for (const auto& [kept, torn] : crashes) {
      build_state(dir, rec, cut, kept, torn, s.target);
      ASSERT_TRUE(s.recover(path)) << "cut after " << cut << " of " << rec.steps() << " steps"
                                   << (torn.empty() ? "" : ", a write torn");
      const std::string whole = read_file(path);
      const std::string now = counted(whole);
      ASSERT_TRUE(now == old_bytes || now == new_bytes)
          << "cut after " << cut << " of " << rec.steps() << " steps, " << kept.size() << " of "
          << rec.unflushed(cut).size() << " unflushed kept" << (torn.empty() ? "" : ", a write torn");
      if (s.look && looked_at.insert(whole).second) {
        ASSERT_EQ(s.look(path), now == old_bytes ? old_look : new_look) << "cut after " << cut;
      }
      const std::string journal = dir / ("." + std::string(s.target) + ".kanatune-journal");
      ASSERT_NE(access(journal.c_str(), F_OK), 0) << "the journal stayed, cut after " << cut;
      ++states;
    }
  }
  EXPECT_GT(states, rec.steps());
  if (s.look) {
    EXPECT_GT(looked_at.size(), 1u);
  }
}

class CrashState : public ::testing::Test {
 protected:
  void SetUp() override { reset_program_state(); }
  void TearDown() override {
    install_file_system(nullptr);
    discard_note();
  }
};

TEST_F(CrashState, DriverPatchIsWhollyOldOrNew) {
  crash_everywhere({"driver", "NECAIK1.DRV",
                    [](const TestTempDir& dir) { dir.write("NECAIK1.DRV", synthetic_driver(3)); },
                    [](const std::string& path) {
                      custom_data.keys[22] = MOD_CTRL | 37;  // CTRL+D: every block changes
                      custom_data.colors[0] = 0xE1;
                      return store_driver_data(path.c_str(), 3) == DRIVER_OK;
                    },
                    [](const std::string& path) { return identify_driver(path.c_str()) == 3; }});
}

TEST_F(CrashState, DataFileWrittenInPlaceIsWhollyOldOrNew) {
  crash_everywhere(
      {"in place", "OLD.DAT",
       [](const TestTempDir& dir) {
         dir.write("OLD.DAT", data_test::example_file("a longer note than the new one\nof two lines\n"));
         ASSERT_EQ(link((dir / "OLD.DAT").c_str(), (dir / "LINK.DAT").c_str()), 0);
       },
       [](const std::string& path) { return write_data_file(path.c_str()) == DATA_OK; },
       [](const std::string& path) { return probe_data_file(path.c_str()) == PROBE_DATA_FILE; }});
}

TEST_F(CrashState, DataFileReplacedIsWhollyOldOrNew) {
  crash_everywhere(
      {"replaced", "OLD.DAT",
       [](const TestTempDir& dir) { dir.write("OLD.DAT", data_test::example_file("old\n")); },
       [](const std::string& path) { return write_data_file(path.c_str()) == DATA_OK; },
       [](const std::string& path) { return probe_data_file(path.c_str()) == PROBE_DATA_FILE; }});
}

// A small hard-disk image (12 cylinders of 2 heads by 17 sectors of 512
// bytes), its one FAT12 volume made and filled by mtools: small, so that
// each crash state is built whole.
constexpr Geometry kSmall{512, 17, 2, 12};
uint64_t small_volume() { return cylinder_offset(DiskFormat::hdi, kSmall, 1); }
constexpr uint64_t kSmallVolumeSize = 11 * 2 * 17 * 512;

void make_small_hdi(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files) {
  const Geometry g = kSmall;
  write_file(path, make_disk(DiskFormat::hdi, g, {TablePartition{0xA0, 0xA1, 1, 11, "MS-DOS 5.00"}}));
  const uint64_t volume = small_volume();
  mformat(path, volume, FatFormat{1024, 11 * 2 * 17 * 512 / 1024, g.sectors, g.heads, 2 * 17});
  TestTempDir scratch;
  for (const auto& [dos_path, bytes] : files) {
    const size_t slash = dos_path.rfind('/');
    if (slash > 0) mmd(path, volume, dos_path.substr(0, slash));
    write_file(scratch / "file", bytes);
    mcopy(path, volume, scratch / "file", dos_path);
  }
}

// Into a disk image, each write is one journaled write of byte ranges of
// the image file: whatever the crash, the image is wholly old or wholly
// new, and the next open of a file in it rolls it back.
TEST_F(CrashState, DriverPatchInAnImageIsWhollyOldOrNew) {
  if (run_tool("mtype -V") != 0) GTEST_SKIP() << "no mtools";
  crash_everywhere({"driver in an image", "DISK.HDI",
                    [](const TestTempDir& dir) {
                      make_small_hdi(dir / "DISK.HDI", {{"/DOS/NECAIK1.DRV", synthetic_driver(3)}});
                    },
                    [](const std::string& path) {
                      custom_data.keys[22] = MOD_CTRL | 37;
                      custom_data.colors[0] = 0xE1;
                      return store_driver_data((path + "::A:\\DOS\\NECAIK1.DRV").c_str(), 3) == DRIVER_OK;
                    },
                    [](const std::string& path) {
                      return identify_driver((path + "::A:\\DOS\\NECAIK1.DRV").c_str()) == 3;
                    }});
}

// The image's volume as mtools and fsck.fat see it: the root's listing,
// the file's bytes, and whether fsck.fat finds anything wrong.
std::string look_at_volume(const std::string& image, const std::string& dos_path) {
  std::string listing, bytes;
  run_tool("mdir -a -i " + shell_quote(mtools_volume(image, small_volume())) + " ::/", &listing);
  run_tool("mtype -i " + shell_quote(mtools_volume(image, small_volume())) + " " + shell_quote("::" + dos_path), &bytes);
  std::string report;
  const int fsck = fsck_volume(image, small_volume(), kSmallVolumeSize, &report);
  return listing + "\n--\n" + bytes + "\n-- fsck.fat " + std::to_string(fsck);
}

// Whether a write of the image lies, but for its first and last sector
// (which a tear leaves written), in clusters free in the old image: the
// writes a crash may tear and the journal still roll back.
struct TearsInFreeClusters {
  const std::string* old_image;
  bool operator()(const CrashRecorder& rec, size_t step) const {
    uint64_t at = 0, size = 0;
    if (!rec.write_at(step, &at, &size)) return false;
    const uint64_t from = (at / 512 + 1) * 512, to = (at + size - 1) / 512 * 512;
    return from < to && in_free_clusters(*old_image, small_volume(), from, to - from);
  }
};

// The next command's open of a file in the image.
bool probe_in_image(const std::string& path, const char* dos_path) {
  return probe_data_file((path + "::A:" + dos_path).c_str()) == PROBE_DATA_FILE;
}

// A data file written into an image: its new clusters were free, and the
// journal keeps nothing of them; a crash may tear their write.
TEST_F(CrashState, DataFileWrittenIntoAnImageIsWhollyOldOrNew) {
  if (run_tool("mtype -V") != 0 || run_tool("fsck.fat --help") > 1) GTEST_SKIP() << "no mtools or dosfstools";
  // A note that needs more clusters than the old one: the FAT, the
  // directory entry and the data all change.
  std::string old_image;
  crash_everywhere({"data file in an image", "DISK.HDI",
                    [&](const TestTempDir& dir) {
                      make_small_hdi(dir / "DISK.HDI", {{"/OLD.DAT", data_test::example_file("old\n")}});
                      old_image = read_file(dir / "DISK.HDI");
                    },
                    [](const std::string& path) {
                      append_note(std::string(3000, 'n').c_str());
                      return write_data_file((path + "::A:\\OLD.DAT").c_str()) == DATA_OK;
                    },
                    [](const std::string& path) { return probe_in_image(path, "\\OLD.DAT"); },
                    [](const std::string& bytes) { return free_clusters_zeroed(bytes, small_volume()); },
                    TearsInFreeClusters{&old_image},
                    [](const std::string& path) { return look_at_volume(path, "/OLD.DAT"); }});
}

// A new data file written into an image, in a folder.
TEST_F(CrashState, NewDataFileInAnImageIsThereWhollyOrNotAtAll) {
  if (run_tool("mtype -V") != 0 || run_tool("fsck.fat --help") > 1) GTEST_SKIP() << "no mtools or dosfstools";
  std::string old_image;
  crash_everywhere({"new data file in an image", "DISK.HDI",
                    [&](const TestTempDir& dir) {
                      make_small_hdi(dir / "DISK.HDI", {{"/KT/OTHER.DAT", data_test::example_file("other\n")}});
                      old_image = read_file(dir / "DISK.HDI");
                    },
                    [](const std::string& path) {
                      append_note(std::string(5000, 'n').c_str());
                      return write_data_file((path + "::A:\\KT\\NEW.DAT").c_str()) == DATA_OK;
                    },
                    [](const std::string& path) { return probe_in_image(path, "\\KT\\OTHER.DAT"); },
                    [](const std::string& bytes) { return free_clusters_zeroed(bytes, small_volume()); },
                    TearsInFreeClusters{&old_image},
                    [](const std::string& path) {
                      std::string listing;
                      run_tool("mdir -a -i " + shell_quote(mtools_volume(path, small_volume())) + " ::/KT", &listing);
                      return listing + look_at_volume(path, "/KT/NEW.DAT");
                    }});
}

// A volume with too few free clusters for the new file beside the old
// one: the new file takes the old one's clusters, whose old bytes the
// journal keeps, and its new ones as digests.
TEST_F(CrashState, DataFileReplacedInAFullImageIsWhollyOldOrNew) {
  if (run_tool("mtype -V") != 0 || run_tool("fsck.fat --help") > 1) GTEST_SKIP() << "no mtools or dosfstools";
  crash_everywhere({"data file in a full image", "DISK.HDI",
                    [](const TestTempDir& dir) {
                      const std::string image = dir / "DISK.HDI";
                      make_small_hdi(image, {{"/OLD.DAT", data_test::example_file(std::string(4000, 'o') + "\n")}});
                      // All but one free cluster taken by another file.
                      const std::string bytes = read_file(image);
                      const uint32_t free = free_cluster_count(bytes, small_volume());
                      ASSERT_GT(free, 2u);
                      // Bytes per sector times sectors per cluster, from the BPB.
                      const uint64_t cluster = (static_cast<uint8_t>(bytes[small_volume() + 11]) |
                                                static_cast<uint8_t>(bytes[small_volume() + 12]) << 8) *
                                               uint64_t{static_cast<uint8_t>(bytes[small_volume() + 13])};
                      TestTempDir scratch;
                      write_file(scratch / "FILL", std::string((free - 1) * cluster, 'f'));
                      mcopy(image, small_volume(), scratch / "FILL", "/FILL.BIN");
                      ASSERT_EQ(free_cluster_count(read_file(image), small_volume()), 1u);
                    },
                    [](const std::string& path) {
                      append_note(std::string(4500, 'n').c_str());
                      return write_data_file((path + "::A:\\OLD.DAT").c_str()) == DATA_OK;
                    },
                    [](const std::string& path) { return probe_in_image(path, "\\OLD.DAT"); },
                    [](const std::string& bytes) { return free_clusters_zeroed(bytes, small_volume()); },
                    nullptr,
                    [](const std::string& path) { return look_at_volume(path, "/OLD.DAT"); }});
}

// A journal beside a disk image, left by a patch of the driver in it that
// did not finish: any command that opens the image rolls it back, here a
// listing of the image; one that others may write is kept and the image
// is not read.
TEST_F(CrashState, AJournalBesideAnImageIsRolledBackByTheNextCommand) {
  if (run_tool("mtype -V") != 0) GTEST_SKIP() << "no mtools";
  TestTempDir dir;
  const std::string image = dir / "DISK.HDI";
  const std::string journal = dir / ".DISK.HDI.kanatune-journal";
  make_small_hdi(image, {{"/NECAIK1.DRV", synthetic_driver(2)}});
  const std::string old_image = read_file(image);
  custom_data.keys[22] = MOD_CTRL | 37;
  std::string hot_journal;
  {
    FaultyFileSystem files;
    files.before_call = [&](size_t n, FileOp op) {
      if (op == FileOp::write && files.call_paths[n] == image && hot_journal.empty()) {
        hot_journal = read_file(journal);
      }
    };
    ASSERT_EQ(store_driver_data((image + "::A:\\NECAIK1.DRV").c_str(), 2), DRIVER_OK);
  }
  const std::string new_image = read_file(image);
  ASSERT_FALSE(hot_journal.empty());
  ASSERT_NE(new_image, old_image);
  for (const mode_t mode : {mode_t{0600}, mode_t{0666}}) {
    SCOPED_TRACE(mode == 0600 ? "the user's" : "others may write it");
    const int fd = open(image.c_str(), O_WRONLY | O_TRUNC);  // the same inode, half new
    ASSERT_GE(fd, 0);
    const std::string half = new_image.substr(0, new_image.size() / 2) + old_image.substr(old_image.size() / 2);
    ASSERT_EQ(write(fd, half.data(), half.size()), static_cast<ssize_t>(half.size()));
    close(fd);
    write_file(journal, hot_journal);
    ASSERT_EQ(chmod(journal.c_str(), mode), 0);
    const ProgramResult shown = run_kanatune({"show", "DISK.HDI"}, dir.path());
    if (mode == 0600) {
      EXPECT_EQ(shown.status, 0) << shown.err;
      EXPECT_EQ(read_file(image), old_image);
      EXPECT_NE(access(journal.c_str(), F_OK), 0);
    } else {
      EXPECT_EQ(shown.status, 5) << shown.err;
      EXPECT_NE(shown.err.find("読み込みに失敗しました: "), std::string::npos) << shown.err;
      EXPECT_EQ(read_file(image), half);
      EXPECT_EQ(access(journal.c_str(), F_OK), 0);
      unlink(journal.c_str());
    }
  }
}

// A journal beside a driver, as a patch that did not finish leaves it: the
// driver partly new, the journal whole. `kanatune show` rolls it back. One
// that is not to be trusted is kept, and the open fails as a read failure
// (status 5) without a byte of the driver written; one that is not whole
// is removed, the driver being untouched.
TEST_F(CrashState, AJournalIsTrustedOnlyWhenItShouldBe) {
  TestTempDir dir;
  const std::string path = dir / "NECAIK1.DRV";
  const std::string journal = dir / ".NECAIK1.DRV.kanatune-journal";
  const std::string old_image = synthetic_driver(2);
  write_file(path, old_image);
  custom_data.keys[22] = MOD_CTRL | 37;
  std::string hot_journal;
  {
    // The journal as it stands when the driver's first byte changes.
    FaultyFileSystem files;
    files.before_call = [&](size_t n, FileOp op) {
      if (op == FileOp::write && files.call_paths[n] == path && hot_journal.empty()) {
        hot_journal = read_file(journal);
      }
    };
    ASSERT_EQ(store_driver_data(path.c_str(), 2), DRIVER_OK);
  }
  const std::string new_image = read_file(path);
  ASSERT_FALSE(hot_journal.empty());
  // Half patched: the first half of the changed bytes new.
  std::string half = old_image;
  size_t changed = 0;
  for (size_t i = 0; i < half.size(); ++i) {
    if (half[i] != new_image[i] && changed++ % 2 == 0) half[i] = new_image[i];
  }
  const auto put_back = [&](const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);  // the same inode
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    write_file(journal, hot_journal);
    ASSERT_EQ(chmod(journal.c_str(), 0600), 0);
  };
  struct Case {
    const char* what;
    std::function<void()> spoil;
    int status;                // of kanatune show
    const std::string* after;  // the driver then
    bool journal_stays;
    const char* says;          // why, in the message that names the journal
  };
  // A changed byte that holds neither its old nor its new value.
  std::string spoilt = half;
  for (size_t i = 0; i < spoilt.size(); ++i) {
    if (old_image[i] == new_image[i]) continue;
    for (char v : {'\x00', '\x01', '\x02'}) {
      if (v != old_image[i] && v != new_image[i]) spoilt[i] = v;
    }
    break;
  }
  const auto rewrite = [&](const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  };
  // Cut short after the crash, shorter than both its old and its new size.
  const std::string cut_short = half.substr(0, half.size() / 2);
  const Case cases[] = {
      {"whole and ours", [] {}, 0, &old_image, false, ""},
      {"others may write it", [&] { chmod(journal.c_str(), 0620); }, 5, &half, true,
       "書き込み途中のジャーナルをほかのユーザーが変更できます: "},
      {"another user's", [&] { ASSERT_EQ(chown(journal.c_str(), kNobody, kNobody), 0); }, 5, &half, true,
       "書き込み途中のジャーナルがほかのユーザーのものです: "},
      {"a byte neither old nor new", [&] { rewrite(spoilt); }, 5, &spoilt, true,
       "書き込み途中のジャーナルができてからファイルが変わっています: "},
      {"not whole",
       [&] { ASSERT_EQ(truncate(journal.c_str(), static_cast<off_t>(hot_journal.size() - 9)), 0); }, 0, &half,
       false, ""},
      {"the driver cut short", [&] { rewrite(cut_short); }, 5, &cut_short, true,
       "書き込み途中のジャーナルができてからファイルが変わっています: "},
      // Last: the driver is another inode from here on.
      {"of another file",
       [&] {
         // The old inode kept under another name, so that the new file's
         // cannot be the same number.
         unlink((path + ".kept").c_str());
         ASSERT_EQ(link(path.c_str(), (path + ".kept").c_str()), 0);
         write_file(path + ".new", half);
         ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
       },
       5, &half, true, "書き込み途中のジャーナルが別のファイルのものです(コピー?): "},
  };
  {
    // Another journal put in its place between the look at it and its
    // open, whole and ours as it is: what was looked at is not what would
    // be read, and neither is trusted.
    SCOPED_TRACE("swapped after the look");
    put_back(half);
    const std::string other = dir / "OTHER";
    write_file(other, hot_journal);
    ASSERT_EQ(chmod(other.c_str(), 0600), 0);
    bool swapped = false;
    {
      FaultyFileSystem files;
      files.before_call = [&](size_t n, FileOp op) {
        if (op == FileOp::open && files.call_paths[n] == journal && !swapped) {
          swapped = rename(other.c_str(), journal.c_str()) == 0;
        }
      };
      EXPECT_EQ(identify_driver(path.c_str()), DRIVER_FILE_FAILED);
    }
    EXPECT_TRUE(swapped);
    EXPECT_EQ(first_difference(read_file(path), half), -1);
    EXPECT_EQ(access(journal.c_str(), F_OK), 0);
    unlink(journal.c_str());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (geteuid() != 0 && std::string(c.what) == "another user's") continue;
    put_back(half);
    c.spoil();
    const ProgramResult shown = run_kanatune({"show", "NECAIK1.DRV"}, dir.path());
    EXPECT_EQ(shown.status, c.status) << shown.err;
    EXPECT_EQ(first_difference(read_file(path), *c.after), -1);
    EXPECT_EQ(access(journal.c_str(), F_OK) == 0, c.journal_stays);
    if (c.status != 0) {
      // What it is, where it is, whose it is where that is another user.
      EXPECT_NE(shown.err.find(std::string("読み込みに失敗しました: ") + c.says + journal), std::string::npos)
          << shown.err;
      EXPECT_EQ(shown.err.find("(所有者 ") != std::string::npos, std::string(c.what) == "another user's")
          << shown.err;
      // Nor does a write go ahead.
      EXPECT_EQ(store_driver_data(path.c_str(), 2), DRIVER_FILE_FAILED);
      EXPECT_EQ(first_difference(read_file(path), *c.after), -1);
    }
    unlink(journal.c_str());
  }
  unlink((path + ".kept").c_str());
}

// FNV-1a, 64 bits, as the journal's checksum.
uint64_t fnv1a(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : bytes) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001b3ULL;
  return h;
}

std::string le64(uint64_t v) {
  std::string out;
  for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
  return out;
}

// A journal as earlier versions of kanatune wrote it, with the old and the
// new bytes of each range: "KTJOURN1", device, inode, old size, new size,
// record count, each record's offset, old length, new length, old bytes
// and new bytes, the checksum and "KTJWHOLE". The next command rolls it back.
TEST_F(CrashState, AJournalOfTheEarlierLayoutIsRolledBack) {
  TestTempDir dir;
  const std::string path = dir / "NECAIK1.DRV";
  const std::string journal = dir / ".NECAIK1.DRV.kanatune-journal";
  const std::string old_bytes = synthetic_driver(2);
  write_file(path, old_bytes);
  custom_data.keys[22] = MOD_CTRL | 37;
  ASSERT_EQ(store_driver_data(path.c_str(), 2), DRIVER_OK);
  const std::string new_bytes = read_file(path);
  ASSERT_EQ(new_bytes.size(), old_bytes.size());
  // The runs of bytes that changed, and the driver with every other run new.
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t i = 0; i < old_bytes.size(); ++i) {
    if (old_bytes[i] == new_bytes[i]) continue;
    size_t end = i;
    while (end < old_bytes.size() && old_bytes[end] != new_bytes[end]) ++end;
    runs.emplace_back(i, end - i);
    i = end;
  }
  ASSERT_GT(runs.size(), 1u);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  std::string j = "KTJOURN1" + le64(st.st_dev) + le64(st.st_ino) + le64(old_bytes.size()) +
                  le64(new_bytes.size()) + le64(runs.size());
  std::string half = old_bytes;
  for (size_t k = 0; k < runs.size(); ++k) {
    const auto [at, length] = runs[k];
    j += le64(at) + le64(length) + le64(length) + old_bytes.substr(at, length) + new_bytes.substr(at, length);
    if (k % 2 == 0) half.replace(at, length, new_bytes.substr(at, length));
  }
  j += le64(fnv1a(j)) + "KTJWHOLE";
  write_file(path, half);
  write_file(journal, j);
  ASSERT_EQ(chmod(journal.c_str(), 0600), 0);
  const ProgramResult shown = run_kanatune({"show", "NECAIK1.DRV"}, dir.path());
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(first_difference(read_file(path), old_bytes), -1);
  EXPECT_NE(access(journal.c_str(), F_OK), 0);
}

// A range the journal keeps by its old bytes alone, with a digest of each
// 512-byte sector of its new ones, and a range of which it keeps nothing:
// after a crash each sector of the first may be old or new, and the
// second anything, and the next command rolls the first back and leaves
// the second; a sector of the first that is neither is another writer's,
// and the journal is kept.
TEST_F(CrashState, ARangeKeptByItsOldBytesIsCheckedSectorBySector) {
  TestTempDir dir;
  const std::string path = dir / "T.BIN";
  const std::string journal = dir / ".T.BIN.kanatune-journal";
  std::string old_bytes(4096, '\0');
  for (size_t i = 0; i < old_bytes.size(); ++i) old_bytes[i] = static_cast<char>('a' + i % 23);
  write_file(path, old_bytes);
  const std::string kept(1500, 'K'), loose(200, 'L');
  const WriteRange ranges[] = {{612, kept.data(), kept.size(), Undo::old},
                               {3000, loose.data(), loose.size(), Undo::nothing}};
  std::string hot_journal;
  {
    FaultyFileSystem files;
    files.before_call = [&](size_t n, FileOp op) {
      if (op == FileOp::write && files.call_paths[n] == path && hot_journal.empty()) {
        hot_journal = read_file(journal);
      }
    };
    const int h = host_open(path.c_str(), OpenMode::update);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(host_write_ranges(h, ranges, 2));
    host_close(h);
  }
  ASSERT_FALSE(hot_journal.empty());
  // None of the new bytes: they are digests.
  EXPECT_EQ(hot_journal.find(std::string(64, 'K')), std::string::npos);
  EXPECT_EQ(hot_journal.find(std::string(64, 'L')), std::string::npos);
  // The first of the range's sectors (612..1024) new, the rest old; the
  // loose range garbage.
  std::string crashed = old_bytes;
  crashed.replace(612, 1024 - 612, std::string(1024 - 612, 'K'));
  crashed.replace(3000, 200, std::string(200, 'z'));
  std::string rolled_back = old_bytes;
  rolled_back.replace(3000, 200, std::string(200, 'z'));
  std::string foreign = crashed;
  foreign[1100] = '!';  // in a sector neither old nor new
  struct Case {
    const char* what;
    const std::string* file;
    int status;
    const std::string* after;
  } cases[] = {{"sectors old or new", &crashed, 0, &rolled_back}, {"a sector neither", &foreign, 5, &foreign}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path, *c.file);
    write_file(journal, hot_journal);
    ASSERT_EQ(chmod(journal.c_str(), 0600), 0);
    const ProgramResult shown = run_kanatune({"show", "T.BIN"}, dir.path());
    EXPECT_EQ(first_difference(read_file(path), *c.after), -1);
    EXPECT_EQ(access(journal.c_str(), F_OK) == 0, c.status != 0);
    if (c.status != 0) {
      EXPECT_NE(shown.err.find("書き込み途中のジャーナルができてからファイルが変わっています: "), std::string::npos)
          << shown.err;
    }
    unlink(journal.c_str());
  }
}

// A rollback that went through, in a folder that takes no change any
// more: the journal cannot be removed. The file is whole and old, every
// command goes on, and each is told of the journal once.
TEST_F(CrashState, AJournalThatCannotBeRemovedIsToldOfAndLeftAlone) {
  TestTempDir dir;
  const std::string path = dir / "NECAIK1.DRV";
  const std::string journal = dir / ".NECAIK1.DRV.kanatune-journal";
  const std::string old_image = synthetic_driver(2);
  write_file(path, old_image);
  custom_data.keys[22] = MOD_CTRL | 37;
  {
    // The write dies after its first byte: the journal stays, hot.
    FaultyFileSystem files;
    bool wrote = false;
    files.before_call = [&](size_t n, FileOp op) {
      if (op == FileOp::write && files.call_paths[n] == path && !wrote) {
        wrote = true;
        files.fail_next(FileOp::write, EIO);
      }
      if (wrote && op == FileOp::unlink) files.fail_next(FileOp::unlink, EIO);
    };
    store_driver_data(path.c_str(), 2);
  }
  ASSERT_EQ(access(journal.c_str(), F_OK), 0);
  take_unremoved_journals();
  forget_settled_journals();
  for (int command = 0; command < 2; ++command) {
    {
      FaultyFileSystem files;
      files.before_call = [&](size_t n, FileOp op) {
        if (op == FileOp::unlink && files.call_paths[n] == journal) files.fail_next(FileOp::unlink, EROFS);
      };
      EXPECT_EQ(identify_driver(path.c_str()), 2);
      EXPECT_EQ(identify_driver(path.c_str()), 2);
    }
    EXPECT_EQ(read_file(path), old_image);
    EXPECT_EQ(access(journal.c_str(), F_OK), 0);
    EXPECT_EQ(take_unremoved_journals(), (std::vector<std::string>{journal}));
    forget_settled_journals();  // a command's end, as the program's
  }
  unlink(journal.c_str());
}

// The file carries a journal mark that another file's write put there and
// a copy (cp -a, rsync -X) took along: not trusted, and named.
TEST_F(CrashState, AJournalMarkCopiedFromAnotherFileIsNamed) {
  TestTempDir dir;
  const std::string path = dir / "NECAIK1.DRV";
  write_file(path, synthetic_driver(2));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // KTJMARK1, the device and inode of the file it was put on (not this
  // one), the journal's path: the mark as a write lays it out.
  std::string mark = "KTJMARK1";
  for (uint64_t v : {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino) + 1}) {
    for (int i = 0; i < 8; ++i) mark += static_cast<char>(v >> (8 * i));
  }
  mark += dir / ".OTHER.DRV.kanatune-journal";
  const int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  const bool marked = file_system().fsetxattr(fd, "user.kanatune.journal", mark.data(), mark.size()) == 0;
  close(fd);
  if (!marked) GTEST_SKIP() << "no user extended attributes here";
  const ProgramResult shown = run_kanatune({"show", "NECAIK1.DRV"}, dir.path());
  EXPECT_EQ(shown.status, 5);
  EXPECT_NE(shown.err.find("ファイルに、一緒にコピーされた別のファイルのジャーナルの印があります: " + path),
            std::string::npos)
      << shown.err;
}

// Where the file system keeps no journal mark, a file of two names is not
// written in place, since its other name would not find the journal after
// a crash; unless the user allows it.
TEST_F(CrashState, WithoutMarksAFileOfTwoNamesIsWrittenOnlyWhenAllowed) {
  TestTempDir dir;
  const std::string path = dir / "NECAIK1.DRV";
  const std::string old_image = synthetic_driver(2);
  write_file(path, old_image);
  ASSERT_EQ(link(path.c_str(), (dir / "OTHER.DRV").c_str()), 0);
  custom_data.keys[22] = MOD_CTRL | 37;
  FaultyFileSystem no_marks;
  no_marks.before_call = [&](size_t, FileOp op) {
    if (op == FileOp::fsetxattr) no_marks.fail_next(FileOp::fsetxattr, ENOTSUP);
  };
  EXPECT_EQ(store_driver_data(path.c_str(), 2), DRIVER_FILE_FAILED);
  EXPECT_EQ(dos_extended_error(), DOS_ERROR_LINKS);
  EXPECT_EQ(read_file(path), old_image);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"NECAIK1.DRV", "OTHER.DRV"}));
  allow_in_place_with_links(true);
  EXPECT_EQ(store_driver_data(path.c_str(), 2), DRIVER_OK);
  allow_in_place_with_links(false);
  EXPECT_NE(read_file(path), old_image);
  EXPECT_EQ(read_file(dir / "OTHER.DRV"), read_file(path));
}

}  // namespace
