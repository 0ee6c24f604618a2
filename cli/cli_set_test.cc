// kanatune set and get, run as the real binary: the key picker's rules
// with its own messages, all or nothing in every target, dry runs against
// diff, several targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "sysfile/driver_writer.h"
#include "testing/data_files.h"
#include "testing/run_program.h"
#include "testing/synthetic_driver.h"

namespace {

const char kF1ToF10[] = "このキーは機能00～機能06に割り当てることができません(F1～F10)。";
const char kNoCtrl[] = "このキーはCTRLと組み合わせることができません(ESC, XFER)。";
const char kNoGrph[] = "このキーはGRPHと組み合わせることができません(F1～VF5)。";
const char kNoCtrlGrph[] = "このキーはCTRLやGRPHと組み合わせることができません(HOME)。";
const char kCtrlOnly[] = "このキーはCTRLとの組み合わせでなければ使えません(@.._)。";
const char kLimit[] = "ベースキーはこれ以上設定できません(32個まで)。";

class CliSet : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    write_file(dir / "GOOD.DRV", synthetic_driver(0));
    reset_defaults();
    ASSERT_EQ(store_driver_data((dir / "GOOD.DRV").c_str(), 0), DRIVER_OK);
    dir.write("START.DAT", data_test::example_file());
  }
  ProgramResult kanatune(const std::vector<std::string>& args) { return run_kanatune(args, dir.path()); }
  std::string get(const std::string& file, const std::string& name) {
    const ProgramResult r = kanatune({"get", file, name});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  TestTempDir dir;
};

// Every case starts from the standard settings; a refused change leaves
// the file as it was, byte for byte.
TEST_F(CliSet, TheKeyPickersRules) {
  const struct {
    std::string change;
    const char* refusal;  // nullptr: accepted
    std::string value;    // what get prints after an accepted change
  } cases[] = {
      {"key.03=F5", kF1ToF10, ""},
      {"key.03=SHIFT+F5", kF1ToF10, ""},
      {"key.07=F5", nullptr, "F5"},
      {"key.07=@F5", nullptr, "@F5"},
      {"key.07=CTRL+F5", nullptr, "^F5"},
      {"key.07=GRPH+F5", kNoGrph, ""},
      {"key.02=GRPH+F2", kF1ToF10, ""},
      {"key.07=CTRL+ESC", kNoCtrl, ""},
      {"key.07=^XFER", kNoCtrl, ""},
      {"key.07=SHIFT+ESC", nullptr, "@ESC"},
      {"key.07=&ESC", nullptr, "&ESC"},
      {"key.07=ESC", nullptr, "ESC"},
      {"key.07=CTRL+HOME", kNoCtrlGrph, ""},
      {"key.07=GRPH+HOME", kNoCtrlGrph, ""},
      {"key.07=HOME", nullptr, "HOME"},
      {"key.07=SHIFT+HOME", nullptr, "@HOME"},
      {"key.07=A", kCtrlOnly, ""},
      {"key.07=SHIFT+A", kCtrlOnly, ""},
      {"key.07=GRPH+A", kCtrlOnly, ""},
      {"key.07=ctrl+a", nullptr, "^A"},
      {"key.07=@", kCtrlOnly, ""},
      {"key.07=^^", nullptr, "^^"},
      {"key.07=[", kCtrlOnly, ""},
      {"key.07=\\", kCtrlOnly, ""},
      {"key.07=CTRL+\\", nullptr, "^\\"},
      {"key.07=]", kCtrlOnly, ""},
      {"key.07=_", kCtrlOnly, ""},
      {"現在位置文字削除=NONE", nullptr, ""},
      {"現在位置文字削除=", nullptr, ""},
      {"入力文字幅=半角", nullptr, "半角"},
      {"mode.6=しない", nullptr, "しない"},
      {"入力文字=赤 反転 下線", nullptr, "赤 反転 下線"},
      {"color.7=青", nullptr, "青"},
  };
  for (const std::string& file : {std::string("GOOD.DRV"), std::string("START.DAT")}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(file + " " + c.change);
      const std::string before = dir.read(file);
      const ProgramResult r = kanatune({"set", file, c.change});
      const std::string name = c.change.substr(0, c.change.find('='));
      if (c.refusal) {
        EXPECT_EQ(r.status, 9);
        EXPECT_EQ(r.err, "kanatune: " + file + ": " + c.change + ": " + c.refusal + "\n");
        EXPECT_EQ(dir.read(file), before);
      } else {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(get(file, name), c.value + "\n");
        dir.write(file, before);
      }
    }
  }
}

// The limit is counted with the new key in place of the function's own:
// 27 base keys and the five always counted (XFER and the arrows) are 32.
TEST_F(CliSet, TheLimitOfThirtyTwoBaseKeys) {
  std::vector<std::string> args = {"set", "FULL.DAT"};
  for (int f = 27; f < 45; ++f) args.push_back("key." + std::to_string(f) + "=NONE");
  for (int f = 0; f < 26; ++f) args.push_back("key." + std::to_string(f) + "=^" + std::string(1, static_cast<char>('A' + f)));
  args.push_back("key.26=ESC");
  dir.write("FULL.DAT", data_test::example_file());
  ProgramResult r = kanatune(args);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(get("FULL.DAT", "key.26"), "ESC\n");
  ASSERT_EQ(get("FULL.DAT", "key.25"), "^Z\n");

  const struct {
    std::string change;
    bool accepted;
  } cases[] = {
      {"key.30=SPACE", false},   // a 33rd base key
      {"key.30=@F1", false},
      {"key.30=^A", true},       // A is used by function 00 already
      {"key.30=↑", true},       // always counted
      {"key.00=SPACE", true},    // A was function 00's alone: the count stays 32
      {"key.26=SHIFT+ESC", true},  // its own base key with another modifier
      {"key.26=NONE", true},
  };
  const std::string full = dir.read("FULL.DAT");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    dir.write("FULL.DAT", full);
    r = kanatune({"set", "FULL.DAT", c.change});
    if (c.accepted) {
      EXPECT_EQ(r.status, 0) << r.err;
    } else {
      EXPECT_EQ(r.status, 9);
      EXPECT_EQ(r.err, "kanatune: FULL.DAT: " + c.change + ": " + kLimit + "\n");
      EXPECT_EQ(dir.read("FULL.DAT"), full);
    }
  }
  // Several changes are taken in their order, each against the ones before.
  dir.write("FULL.DAT", full);
  r = kanatune({"set", "FULL.DAT", "key.00=NONE", "key.30=SPACE"});
  EXPECT_EQ(r.status, 0) << r.err;
  dir.write("FULL.DAT", full);
  r = kanatune({"set", "FULL.DAT", "key.30=SPACE", "key.00=NONE"});
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(dir.read("FULL.DAT"), full);
}

TEST_F(CliSet, TheRefusalsInEnglish) {
  ProgramOptions options;
  options.dir = dir.path();
  options.env = {"LC_ALL=C"};
  const struct {
    std::string change;
    std::string message;
  } cases[] = {
      {"key.03=F5", "functions 00 to 06 cannot take this key (F1 to F10)"},
      {"key.07=CTRL+ESC", "this key cannot be combined with CTRL (ESC, XFER)"},
      {"key.07=GRPH+F5", "this key cannot be combined with GRPH (F1 to VF5)"},
      {"key.07=GRPH+HOME", "this key cannot be combined with CTRL or GRPH (HOME)"},
      {"key.07=A", "this key can only be used with CTRL (@ to _)"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = run_kanatune({"set", "GOOD.DRV", c.change}, options);
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.err, "kanatune: GOOD.DRV: " + c.change + ": " + c.message + "\n");
  }
}

TEST_F(CliSet, WrongNamesAndValuesAreUsageErrors) {
  const std::string before = dir.read("GOOD.DRV");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"set", "GOOD.DRV", "key.45=ESC"},
           {"set", "GOOD.DRV", "mode.8=半角"},
           {"set", "GOOD.DRV", "ガイド表示=する"},  // a setting's and a colour's name
           {"set", "GOOD.DRV", "入力文字幅=赤"},
           {"set", "GOOD.DRV", "key.07=SHIFT+NONE"},
           {"set", "GOOD.DRV", "key.07=変換"},
           {"set", "GOOD.DRV", "入力文字=赤 太字"},
           {"set", "GOOD.DRV", "key.07"},
           {"set", "GOOD.DRV"},
           {"get", "GOOD.DRV"},
           {"get", "GOOD.DRV", "nothing"},
       }) {
    SCOPED_TRACE(args[2 < args.size() ? 2 : 1]);
    const ProgramResult r = kanatune(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  EXPECT_EQ(dir.read("GOOD.DRV"), before);
}

TEST_F(CliSet, GetPrintsAsShowDoes) {
  ProgramResult r = kanatune({"get", "GOOD.DRV", "入力文字幅", "key.16", "ひらがなモード", "color.3", "mode.6", "color.7", "key.8"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "全角\n@F6\n@F6\n水 反転\nする\n白 反転\n\n");
  r = kanatune({"get", "--json", "GOOD.DRV", "key.16", "入力文字"});
  EXPECT_EQ(r.out, "{\"file\":\"GOOD.DRV\",\"fields\":[{\"name\":\"key.16\",\"value\":\"@F6\"},"
                   "{\"name\":\"入力文字\",\"value\":\"黄\"}]}\n");
}

// --dry-run prints what diff would print between the file and the file
// written, writes nothing, and exits as diff does.
TEST_F(CliSet, DryRunIsWhatDiffWouldSay) {
  const std::string before = dir.read("GOOD.DRV");
  ProgramResult r = kanatune({"set", "--dry-run", "GOOD.DRV", "入力文字幅=半角", "key.13=^D"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(dir.read("GOOD.DRV"), before);
  dir.write("COPY.DRV", before);
  ASSERT_EQ(kanatune({"set", "COPY.DRV", "入力文字幅=半角", "key.13=^D"}).status, 0);
  const ProgramResult diff = kanatune({"diff", "GOOD.DRV", "COPY.DRV"});
  EXPECT_EQ(r.out, diff.out);
  EXPECT_EQ(r.out, "入力文字幅: 全角 -> 半角\n13 行末まで削除: NONE -> ^D\n");
  r = kanatune({"set", "-n", "GOOD.DRV", "入力文字幅=全角"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");

  r = kanatune({"convert", "--dry-run", "COPY.DRV", "START.DAT", "--force"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, kanatune({"diff", "START.DAT", "COPY.DRV"}).out);
  EXPECT_EQ(dir.read("START.DAT"), data_test::example_file());
  // As the write itself, a data file is not replaced without --force.
  r = kanatune({"convert", "--dry-run", "COPY.DRV", "START.DAT"});
  EXPECT_EQ(r.status, 7);
}

// Each target all or nothing, the others written whatever became of one;
// the status is the worst.
TEST_F(CliSet, ManyTargets) {
  dir.write("B.DRV", dir.read("GOOD.DRV"));
  dir.write("JUNK", "just text\n");
  ProgramResult r = kanatune({"set", "GOOD.DRV", "JUNK", "MISSING.DRV", "B.DRV", "START.DAT", "--", "key.13=^D"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.substr(0, 16), "kanatune: JUNK: ");
  EXPECT_NE(r.err.find("kanatune: MISSING.DRV: "), std::string::npos);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2);
  for (const char* file : {"GOOD.DRV", "B.DRV", "START.DAT"}) EXPECT_EQ(get(file, "key.13"), "^D\n") << file;

  r = kanatune({"set", "--json", "GOOD.DRV", "MISSING.DRV", "--", "key.13=NONE"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "{\"file\":\"GOOD.DRV\",\"status\":0}\n{\"file\":\"MISSING.DRV\",\"status\":3}\n");
  // A dry run heads each file's changes as show heads several files.
  r = kanatune({"set", "-n", "B.DRV", "START.DAT", "--", "key.13=NONE"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "==> B.DRV <==\n13 行末まで削除: ^D -> NONE\n\n==> START.DAT <==\n13 行末まで削除: ^D -> NONE\n");
  r = kanatune({"set", "--verbose", "B.DRV", "START.DAT", "--", "key.13=NONE"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "kanatune: B.DRV: 書き込みました\nkanatune: START.DAT: 書き込みました\n");

  // convert: the source read once, into every target.
  dir.write("C.DRV", dir.read("GOOD.DRV"));
  ASSERT_EQ(kanatune({"set", "GOOD.DRV", "入力文字幅=半角"}).status, 0);
  r = kanatune({"convert", "GOOD.DRV", "B.DRV", "JUNK", "C.DRV", "NEW.DAT"});
  EXPECT_EQ(r.status, 4);
  for (const char* file : {"B.DRV", "C.DRV", "NEW.DAT"}) EXPECT_EQ(get(file, "mode.0"), "半角\n") << file;
  EXPECT_EQ(dir.read("JUNK"), "just text\n");
}

}  // namespace
