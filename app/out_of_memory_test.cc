// Memory that runs out is a failure like any other: each allocation of a
// read and of a write fails in turn, through the menu's commands and the
// command line, and each must end in its message, with the file wholly old
// or wholly new and the customization in memory as it was.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <string>

#include "app/data_commands.h"
#include "app/system_commands.h"
#include "cli/cli_convert.h"
#include "cli/cli_diff.h"
#include "cli/cli_output.h"
#include "custom/custom_data.h"
#include "screen/path_prompt.h"
#include "screen/text_screen.h"
#include "sysfile/driver_versions.h"
#include "testing/commands.h"
#include "testing/data_files.h"
#include "testing/screen_text.h"
#include "testing/scripted_machine.h"
#include "testing/synthetic_driver.h"

namespace {

// Allocations still allowed; negative: no limit.
long allocations_left = -1;
// The limit to set once the command has its path, past the prompt, whose
// typing the scripted machine itself needs memory for.
long limit_after_prompt = -1;
bool menu_command = false;

bool may_allocate() {
  if (allocations_left < 0) return true;
  if (allocations_left == 0) return false;
  --allocations_left;
  return true;
}

}  // namespace

// These replace the global ones, so a free of what they gave is matched;
// g++ sees only the malloc and the free once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  void* p = may_allocate() ? std::malloc(size ? size : 1) : nullptr;
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return may_allocate() ? std::malloc(size ? size : 1) : nullptr;
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

struct Record {
  CustomData data;
  std::string note;
  static Record take() {
    Record r{custom_data,
             custom_data.note.text ? std::string(custom_data.note.text, custom_data.note.length) : ""};
    r.data.note = NoteText{};
    return r;
  }
  bool operator==(const Record& o) const {
    return std::memcmp(data.modes, o.data.modes, sizeof data.modes) == 0 &&
           std::memcmp(data.keys, o.data.keys, sizeof data.keys) == 0 &&
           std::memcmp(data.colors, o.data.colors, sizeof data.colors) == 0 && note == o.note;
  }
};

// Runs `once` with the first n allocations allowed, for n = first,
// first + step, ... until it needs no more than it is allowed, after
// `prepare`; `check` looks at each outcome. A step above 1 lets the parts of
// a long run go in parallel.
template <typename Prepare, typename Once, typename Check>
void fail_each_allocation(Prepare prepare, Once once, Check check, long first = 0, long step = 1) {
  long n = first;
  for (;; n += step) {
    SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
    prepare();
    if (menu_command) {
      limit_after_prompt = n;
    } else {
      allocations_left = n;
    }
    try {
      once();
    } catch (const std::bad_alloc&) {
      allocations_left = -1;
      ADD_FAILURE() << "std::bad_alloc escaped";
      break;
    }
    const bool ran_out = allocations_left == 0;
    allocations_left = -1;
    limit_after_prompt = -1;
    check(ran_out);
    if (!ran_out || ::testing::Test::HasFailure() || n > 5000) break;
  }
  EXPECT_GT(n, 10) << "the command needs allocations to fail";
}

class OutOfMemory : public data_test::DataFixture {
 protected:
  // A machine of its own for each run: no key left over from the last.
  void type(char* buffer, const std::string& path, const char* answer = "") {
    machine.reset();
    machine = std::make_unique<ScriptedMachine>();
    ScriptedMachine& m = *machine;
    type_path(m, buffer, path);
    m.keys(answer);
    // The scripted machine's own record of the console needs no memory then.
    m.output.reserve(1 << 16);
    menu_command = true;
    m.on_present = [] {
      allocations_left = limit_after_prompt;
      limit_after_prompt = -1;
    };
  }
  void TearDown() override {
    menu_command = false;
    machine.reset();
    DataFixture::TearDown();
  }
  std::unique_ptr<ScriptedMachine> machine;
};

TEST_F(OutOfMemory, MenuDataFileCommands) {
  const std::string path = dir / "OLD.DAT";
  const std::string link = dir / "LINK.DAT";
  const std::string old_bytes = data_test::example_file("old note\n");
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "in place" : "replaced");
    // The write: the file wholly old or wholly new, as the message says.
    fail_each_allocation(
        [&] {
          unlink(link.c_str());
          write_file(path, old_bytes);
          if (linked) {
            ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
          }
          reset_defaults();
          unsaved_changes = 1;
          type(data_file_path, path, "Y");
        },
        write_data_command,
        [&](bool) {
          const std::string now = read_file(path);
          if (message() == "データファイルに書き込みました。") {
            EXPECT_EQ(now, data_test::example_file());
            EXPECT_EQ(unsaved_changes, 0);
          } else {
            // Short of memory to look at the file before writing, a read.
            EXPECT_TRUE(message() == "書き込みに失敗しました。" || message() == "読み込みに失敗しました。")
                << message();
            EXPECT_EQ(now, old_bytes);
            EXPECT_EQ(unsaved_changes, 1);
          }
          EXPECT_EQ(dir.names().size(), linked ? 2u : 1u);
        });
  }
  // The read: taken whole, or nothing of it.
  write_file(path, data_test::example_file("a note\n"));
  fail_each_allocation(
      [&] {
        reset_defaults();
        custom_data.colors[0] = 0x21;
        unsaved_changes = 1;
        type(data_file_path, path);
      },
      read_data_command,
      [&](bool) {
        if (message() == "カスタマイズデータを読み込みました。") {
          EXPECT_EQ(unsaved_changes, 0);
        } else {
          EXPECT_EQ(message(), "読み込みに失敗しました。");
          EXPECT_EQ(custom_data.colors[0], 0x21);
          EXPECT_EQ(unsaved_changes, 1);
        }
      });
}

TEST_F(OutOfMemory, MenuSystemFileCommands) {
  const std::string path = dir / "NECAIK1.DRV";
  const std::string old_image = synthetic_driver(2);
  fail_each_allocation(
      [&] {
        write_file(path, old_image);
        reset_defaults();
        custom_data.keys[22] = MOD_CTRL | 37;
        unsaved_changes = 1;
        type(system_file_path, path, "Y");
      },
      write_system_data,
      [&](bool) {
        const std::string now = read_file(path);
        if (message() == "カスタマイズデータを書き込みました。") {
          EXPECT_NE(now, old_image);
        } else {
          EXPECT_TRUE(message() == "書き込みに失敗しました。" || message() == "読み込みに失敗しました。")
              << message();
          EXPECT_EQ(now, old_image);
        }
        EXPECT_EQ(dir.names().size(), 1u);
      });
  const Record before = Record::take();
  fail_each_allocation([&] { type(system_file_path, path); }, read_system_data,
                       [&](bool) {
                         if (message().find("読み込みました") == std::string::npos) {
                           EXPECT_EQ(Record::take(), before);
                         }
                       });
}

// The descriptors the process has open, as the kernel lists them.
size_t open_descriptors() {
  size_t n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return 0;
  while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

// diff of two notes that share some lines: the whole diff, or its message
// and a status of trouble.
TEST_F(OutOfMemory, CommandLineDiff) {
  const std::string one = dir / "ONE.DAT";
  const std::string two = dir / "TWO.DAT";
  const std::string errors = dir / "errors";
  write_file(one, data_test::example_file("a\nb\nc\nd\ne\nf\n"));
  write_file(two, data_test::example_file("a\nx\nc\nd\ny\nf\ng\n"));
  int status = 0;
  CliPath from, to;
  fail_each_allocation(
      [&] {
        reset_defaults();
        from = cli_path(one.c_str());
        to = cli_path(two.c_str());
      },
      [&] {
        std::fflush(stdout);
        const int saved_out = dup(1), saved_err = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, 1);
        dup2(err, 2);
        status = diff_command(from, to);
        std::fflush(stdout);
        dup2(saved_out, 1);
        dup2(saved_err, 2);
        close(null);
        close(err);
        close(saved_out);
        close(saved_err);
      },
      [&](bool) {
        const std::string said = read_file(errors);
        if (status == CLI_DIFFERENT) {
          EXPECT_EQ(said, "");
        } else {
          EXPECT_GE(status, 2);
          EXPECT_NE(said.find("kanatune: "), std::string::npos);
        }
      });
}

// The longest run: each target in parts that take every kShards-th count.
constexpr long kShards = 4;
struct ConvertPart {
  bool into_driver;
  long shard;
};
void PrintTo(const ConvertPart& part, std::ostream* out) {
  *out << (part.into_driver ? "into the driver" : "into a data file") << ", part " << part.shard;
}

class OutOfMemoryConvert : public OutOfMemory, public ::testing::WithParamInterface<ConvertPart> {};

TEST_P(OutOfMemoryConvert, CommandLineConvert) {
  const std::string source = dir / "SRC.DAT";
  const std::string target = dir / "OLD.DAT";
  const std::string driver = dir / "NECAIK1.DRV";
  write_file(source, data_test::example_file("the source\n"));
  const std::string old_bytes = data_test::example_file("old\n");
  const std::string old_image = synthetic_driver(4);
  const std::string* into = GetParam().into_driver ? &driver : &target;
  std::string new_bytes;
  int status = 0;
  CliPath from, to;
  const size_t descriptors = open_descriptors();
  fail_each_allocation(
      [&] {
        write_file(target, old_bytes);
        write_file(driver, old_image);
        reset_defaults();
        from = cli_path(source.c_str());
        to = cli_path(into->c_str());
      },
      [&] {
        // Its reports, hundreds of them, go nowhere.
        const int saved = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        status = convert_command(from, to, true);
        dup2(saved, 2);
        close(null);
        close(saved);
      },
      [&](bool) {
        const std::string now = read_file(*into);
        const std::string& old = into == &target ? old_bytes : old_image;
        if (status == CLI_OK) {
          if (new_bytes.empty()) new_bytes = now;
          EXPECT_EQ(now, new_bytes);
          EXPECT_NE(now, old);
        } else {
          EXPECT_TRUE(status == CLI_READ_FAILED || status == CLI_WRITE_FAILED) << status;
          EXPECT_EQ(now, old);
        }
        EXPECT_EQ(dir.names().size(), 3u);
        // Nothing left open, and locked, by a run cut short.
        EXPECT_EQ(open_descriptors(), descriptors);
      },
      GetParam().shard, kShards);
}

INSTANTIATE_TEST_SUITE_P(Parts, OutOfMemoryConvert,
                         ::testing::Values(ConvertPart{false, 0}, ConvertPart{false, 1}, ConvertPart{false, 2},
                                           ConvertPart{false, 3}, ConvertPart{true, 0}, ConvertPart{true, 1},
                                           ConvertPart{true, 2}, ConvertPart{true, 3}),
                         [](const ::testing::TestParamInfo<ConvertPart>& info) {
                           return std::string(info.param.into_driver ? "IntoDriver" : "IntoDataFile") +
                                  std::to_string(info.param.shard);
                         });

}  // namespace
