// kanatune as a user gets it: installed by cmake --install under a prefix
// of its own and moved elsewhere, packaged by cpack as a .deb, completed
// by bash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/disk_containers.h"
#include "testing/files.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "testing/tmux_session.h"

namespace {

const std::string kBuildDir = std::filesystem::path(KANATUNE_BINARY).parent_path().string();

int run(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()); }

// The installed program speaks Japanese from its own catalogue, and finds
// it relative to itself.
void expect_japanese_help(const std::string& binary) {
  ProgramOptions options;
  options.program = {binary};
  const ProgramResult r = run_kanatune({"--help"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("使い方: kanatune\n", 0), 0u) << binary << "\n" << r.out;
}

TEST(Install, EverythingLandsUnderThePrefixAndWorksFromAnywhere) {
  TestTempDir dir;
  const std::string prefix = dir / "usr-local";
  ASSERT_EQ(run("cmake --install " + TmuxSession::quote(kBuildDir) + " --prefix " + TmuxSession::quote(prefix)), 0);
  for (const char* file : {"bin/kanatune", "share/man/man1/kanatune.1.gz", "share/man/ja/man1/kanatune.1.gz",
                           "share/locale/ja/LC_MESSAGES/kanatune.mo",
                           "share/bash-completion/completions/kanatune", "share/zsh/vendor-completions/_kanatune",
                           "share/fish/vendor_completions.d/kanatune.fish", "share/doc/kanatune/LICENSE"}) {
    EXPECT_TRUE(std::filesystem::exists(prefix + "/" + file)) << file;
  }
  expect_japanese_help(prefix + "/bin/kanatune");
  std::filesystem::rename(prefix, dir / "elsewhere");
  expect_japanese_help(dir / "elsewhere/bin/kanatune");
  // The Japanese page is the Japanese page.
  ASSERT_EQ(std::system(("gzip -dc " + TmuxSession::quote(dir / "elsewhere/share/man/ja/man1/kanatune.1.gz") + " > " +
                         TmuxSession::quote(dir / "page")).c_str()),
            0);
  EXPECT_NE(read_file(dir / "page").find("終了ステータス"), std::string::npos);
}

TEST(Install, TheDebianPackageHoldsItAll) {
  if (run("command -v cpack && command -v dpkg-deb") != 0) GTEST_SKIP() << "no cpack or dpkg-deb";
  TestTempDir dir;
  ASSERT_EQ(run("cd " + TmuxSession::quote(dir.path()) + " && cpack -G DEB --config " +
                TmuxSession::quote(kBuildDir + "/CPackConfig.cmake")),
            0);
  std::string deb;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    if (e.path().extension() == ".deb") deb = e.path();
  }
  ASSERT_FALSE(deb.empty());
  ASSERT_EQ(std::system(("dpkg-deb -c " + TmuxSession::quote(deb) + " > " + TmuxSession::quote(dir / "list")).c_str()), 0);
  const std::string list = read_file(dir / "list");
  for (const char* file : {"./usr/bin/kanatune", "./usr/share/man/man1/kanatune.1.gz",
                           "./usr/share/man/ja/man1/kanatune.1.gz", "./usr/share/doc/kanatune/copyright",
                           "./usr/share/doc/kanatune/changelog.gz",
                           "./usr/share/locale/ja/LC_MESSAGES/kanatune.mo",
                           "./usr/share/bash-completion/completions/kanatune",
                           "./usr/share/zsh/vendor-completions/_kanatune",
                           "./usr/share/fish/vendor_completions.d/kanatune.fish"}) {
    EXPECT_NE(list.find(file), std::string::npos) << file << "\n" << list;
  }
  ASSERT_EQ(run("dpkg-deb -x " + TmuxSession::quote(deb) + " " + TmuxSession::quote(dir / "root")), 0);
  expect_japanese_help(dir / "root/usr/bin/kanatune");
  // Depends with the versions the binary's symbols need.
  ASSERT_EQ(std::system(("dpkg-deb -f " + TmuxSession::quote(deb) + " Depends Recommends > " +
                         TmuxSession::quote(dir / "fields")).c_str()),
            0);
  const std::string fields = read_file(dir / "fields");
  EXPECT_NE(fields.find("libc6 (>= "), std::string::npos) << fields;
  EXPECT_NE(fields.find("libstdc++6 (>= "), std::string::npos) << fields;
  EXPECT_NE(fields.find("Recommends: bash-completion"), std::string::npos) << fields;
  // lintian finds no error, and no warning either.
  if (run("command -v lintian") != 0) {
    ADD_FAILURE() << "no lintian (scripts/install-deps installs it)";
    return;
  }
  // Its scratch files in the test's own folder, which goes with the test.
  std::system(("TMPDIR=" + TmuxSession::quote(dir / "") + " lintian --tag-display-limit 0 " + TmuxSession::quote(deb) + " > " + TmuxSession::quote(dir / "lintian") +
               " 2>&1")
                  .c_str());
  const std::string report = read_file(dir / "lintian");
  EXPECT_EQ(report.find("E: "), std::string::npos) << report;
  EXPECT_EQ(report.find("W: "), std::string::npos) << report;
}

TEST(Install, BashCompletesCommandsAndOptions) {
  if (run("command -v bash") != 0) GTEST_SKIP() << "no bash";
  TestTempDir dir;
  const std::string script = std::string(KANATUNE_SOURCE_DIR) + "/completion/kanatune.bash";
  const struct {
    const char* words;
    const char* want;
  } cases[] = {
      {"kanatune sh", "show"},
      {"kanatune d", "diff"},
      {"kanatune show --j", "--json"},
      {"kanatune convert --f", "--force"},
      {"kanatune convert --w", "--while-open"},
      {"kanatune ge", "get"},
      {"kanatune se", "set"},
      {"kanatune set --d", "--dry-run"},
      {"kanatune convert --b", "--backup"},
      {"kanatune set --l", "--lenient"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    const std::string command = "bash -c " +
                                TmuxSession::quote("source " + TmuxSession::quote(script) + "; COMP_WORDS=(" +
                                                   c.words + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kanatune; " +
                                                   "printf '%s\\n' \"${COMPREPLY[@]}\"") +
                                " > " + TmuxSession::quote(dir / "out") + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_file(dir / "out"), std::string(c.want) + "\n");
  }
}

// In a real bash, where readline ends the word at a colon: the drivers
// and data files in a disk image are offered after IMAGE::, found by
// kanatune show.
TEST(Install, BashCompletesPathsInsideADiskImage) {
  if (!TmuxSession::available() || run("command -v bash") != 0) GTEST_SKIP() << "no tmux or bash";
  const std::string script = std::string(KANATUNE_SOURCE_DIR) + "/completion/kanatune.bash";
  TmuxSession tmux("PATH=" + TmuxSession::quote(kBuildDir) + ":$PATH PS1='$ ' exec bash --norc --noprofile", 100, 10);
  ASSERT_TRUE(tmux.started());
  const std::string demo = tmux.dir() + "/demo";
  ASSERT_EQ(run(kBuildDir + "/make_demo " + TmuxSession::quote(demo)), 0);
  ASSERT_EQ(run("cd " + TmuxSession::quote(demo) + " && " + TmuxSession::quote(KANATUNE_BINARY) +
                " convert DEMO.DAT 'DEMO.FDI::A:\\MY.DAT'"),
            0);
  tmux.send_text("cd demo && source " + TmuxSession::quote(script) + " && clear");
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_until([&] { return tmux.row(0).rfind("$ ", 0) == 0 && tmux.row(0).size() <= 2; }))
      << tmux.capture();
  tmux.send_text("kanatune show DEMO.FDI::A:/N");
  tmux.send_keys({"Tab"});
  EXPECT_TRUE(tmux.wait_for_text("$ kanatune show DEMO.FDI::A:/NECAIK1.DRV", 0)) << tmux.capture();
  tmux.send_keys({"C-u"});
  // Both, in any case, the image's own name kept as typed.
  tmux.send_text("kanatune diff demo.fdi::a:/m");
  tmux.send_keys({"Tab"});
  EXPECT_TRUE(tmux.wait_for_text("$ kanatune diff demo.fdi::a:/MY.DAT", 0)) << tmux.capture();
  tmux.send_keys({"C-u"});
  // What they share, then the two of them.
  tmux.send_text("kanatune check DEMO.FDI::");
  tmux.send_keys({"Tab"});
  ASSERT_TRUE(tmux.wait_for_text("$ kanatune check DEMO.FDI::A:/", 0)) << tmux.capture();
  tmux.send_keys({"Tab", "Tab"});
  EXPECT_TRUE(tmux.wait_for_text("/MY.DAT")) << tmux.capture();
  EXPECT_TRUE(tmux.wait_for_text("/NECAIK1.DRV")) << tmux.capture();
  // Any container kanatune reads: the same floppy as an NFD r1.
  tmux.send_keys({"C-u"});
  write_file(demo + "/DEMO.NFD", wrap_disk(Container::nfd_r1, read_file(demo + "/DEMO.FDI").substr(4096),
                                           Geometry{1024, 8, 2, 77}));
  tmux.send_text("kanatune show DEMO.NFD::A:/N");
  tmux.send_keys({"Tab"});
  EXPECT_TRUE(tmux.wait_for_text("$ kanatune show DEMO.NFD::A:/NECAIK1.DRV")) << tmux.capture();
}

// The three ways a shell user names an image that readline's own word
// does not: under ~/, with a blank in its name, and in the quoted form the
// README uses.
TEST(Install, BashCompletesInsideImagesNamedAsTheShellNamesThem) {
  if (!TmuxSession::available() || run("command -v bash") != 0) GTEST_SKIP() << "no tmux or bash";
  const std::string script = std::string(KANATUNE_SOURCE_DIR) + "/completion/kanatune.bash";
  TestTempDir home;
  ASSERT_EQ(run(kBuildDir + "/make_demo " + TmuxSession::quote(home / "demo")), 0);
  ASSERT_EQ(run("cp " + TmuxSession::quote(home / "demo/DEMO.FDI") + " " + TmuxSession::quote(home / "T.FDI")), 0);
  ASSERT_EQ(run("cp " + TmuxSession::quote(home / "demo/DEMO.FDI") + " " + TmuxSession::quote(home / "demo/my disk.FDI")),
            0);
  TmuxSession tmux("cd " + TmuxSession::quote(home / "demo") + " && HOME=" + TmuxSession::quote(home.path()) +
                       " HISTFILE=/dev/null PATH=" + TmuxSession::quote(kBuildDir) +
                       ":$PATH PS1='$ ' exec bash --norc --noprofile",
                   100, 10);
  ASSERT_TRUE(tmux.started());
  tmux.send_text("source " + TmuxSession::quote(script) + " && clear");
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_until([&] { return tmux.row(0).rfind("$ ", 0) == 0 && tmux.row(0).size() <= 2; }))
      << tmux.capture();
  const struct {
    const char* typed;
    const char* completed;
  } cases[] = {
      {"kanatune show ~/T.FDI::A:/N", "$ kanatune show ~/T.FDI::A:/NECAIK1.DRV"},
      {"kanatune show my\\ disk.FDI::A:/N", "$ kanatune show my\\ disk.FDI::A:/NECAIK1.DRV"},
      {"kanatune show \"my disk.FDI::A:/N", "$ kanatune show \"my disk.FDI::A:/NECAIK1.DRV\""},
      {"kanatune show 'DEMO.FDI::A:\\N", "$ kanatune show 'DEMO.FDI::A:\\NECAIK1.DRV'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    tmux.send_text(c.typed);
    tmux.send_keys({"Tab"});
    EXPECT_TRUE(tmux.wait_for_text(c.completed, 0)) << tmux.capture();
    tmux.send_keys({"C-u"});
    ASSERT_TRUE(tmux.wait_until([&] { return tmux.row(0).find("kanatune") == std::string::npos; })) << tmux.capture();
  }
}

// zsh and fish, each in its real shell: the commands, the options, and
// the paths inside an image named as the shell names it.
TEST(Install, ZshAndFishComplete) {
  if (!TmuxSession::available()) GTEST_SKIP() << "no tmux";
  const std::string completion = std::string(KANATUNE_SOURCE_DIR) + "/completion";
  TestTempDir home;
  ASSERT_EQ(run(kBuildDir + "/make_demo " + TmuxSession::quote(home / "demo")), 0);
  ASSERT_EQ(run("cp " + TmuxSession::quote(home / "demo/DEMO.FDI") + " " + TmuxSession::quote(home / "T.FDI")), 0);
  ASSERT_EQ(run("cp " + TmuxSession::quote(home / "demo/DEMO.FDI") + " " + TmuxSession::quote(home / "demo/my disk.FDI")),
            0);
  home.write("init.fish", "source " + TmuxSession::quote(completion + "/kanatune.fish") +
                              "\nfunction fish_prompt; echo -n '$ '; end\nfunction fish_greeting; end\n");
  home.write(".zshrc", "fpath=(" + TmuxSession::quote(completion) +
                             " $fpath); autoload -Uz compinit; compinit -u -D; PS1='$ '\n");
  // Each shell keeps what it keeps (history, fish's runtime files) in this
  // test's own folder.
  const std::string env = "cd " + TmuxSession::quote(home / "demo") + " && HOME=" + TmuxSession::quote(home.path()) +
                          " XDG_RUNTIME_DIR=" + TmuxSession::quote(home.path()) + " XDG_CONFIG_HOME=" +
                          TmuxSession::quote(home / ".config") + " XDG_DATA_HOME=" + TmuxSession::quote(home / ".local") +
                          " TMPDIR=" + TmuxSession::quote(home.path()) + " HISTFILE=/dev/null PATH=" +
                          TmuxSession::quote(kBuildDir) + ":$PATH ";
  const struct {
    const char* shell;
    std::string command;
  } shells[] = {
      {"zsh", env + "exec zsh -d"},  // its .zshrc in HOME, none of the system's
      {"fish", env + "exec fish --no-config -C " + TmuxSession::quote("source " + TmuxSession::quote(home / "init.fish"))},
  };
  const struct {
    const char* typed;
    const char* completed;
  } cases[] = {
      {"kanatune se", "$ kanatune set "},
      {"kanatune set --dr", "$ kanatune set --dry-run"},
      {"kanatune show DEMO.FDI::A:/N", "$ kanatune show DEMO.FDI::A:/NECAIK1.DRV"},
      {"kanatune show ~/T.FDI::A:/N", "$ kanatune show ~/T.FDI::A:/NECAIK1.DRV"},
      {"kanatune show my\\ disk.FDI::A:/N", "$ kanatune show my\\ disk.FDI::A:/NECAIK1.DRV"},
      {"kanatune show 'DEMO.FDI::A:\\N", "$ kanatune show 'DEMO.FDI::A:\\NECAIK1.DRV'"},
  };
  for (const auto& s : shells) {
    SCOPED_TRACE(s.shell);
    if (run(std::string("command -v ") + s.shell) != 0) {
      ADD_FAILURE() << "no " << s.shell << " (scripts/install-deps installs it)";
      continue;
    }
    TmuxSession tmux(s.command, 100, 10);
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.wait_until([&] { return tmux.row(0).rfind("$", 0) == 0; })) << tmux.capture();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.typed);
      tmux.send_text(c.typed);
      tmux.send_keys({"Tab"});
      EXPECT_TRUE(tmux.wait_for_text(c.completed, 0)) << tmux.capture();
      tmux.send_keys({"C-u", "C-k", "C-l"});
      ASSERT_TRUE(tmux.wait_until([&] { return tmux.row(0).find("kanatune") == std::string::npos; })) << tmux.capture();
    }
  }
}

}  // namespace
