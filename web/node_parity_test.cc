// The command line built for node against the native program: the same
// commands on the same synthetic files give the same status, the same
// output and the same bytes in every file. scripts/web --test runs it with
// KANATUNE_NODE_PROGRAM naming the node build's kanatune.js.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "testing/data_files.h"
#include "testing/run_program.h"
#include "testing/synthetic_driver.h"

namespace {

struct NodeRun {
  int status;
  std::string out;
  std::string err;
};

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// node has no locale of its own: the program takes C.UTF-8 there, as here.
NodeRun run_on_node(const std::string& program, const std::vector<std::string>& args, const TempDir& dir,
                    const TempDir& outputs) {
  std::string command = "cd " + quoted(dir.path()) + " && node --no-experimental-fetch " + quoted(program);
  for (const std::string& a : args) command += " " + quoted(a);
  command += " >" + quoted(outputs / "out") + " 2>" + quoted(outputs / "err");
  const int r = std::system(command.c_str());
  return NodeRun{WIFEXITED(r) ? WEXITSTATUS(r) : 128, outputs.read("out"), outputs.read("err")};
}

void put_files(const TempDir& dir, int version) {
  dir.write("NECAIK1.DRV", synthetic_driver(version));
  dir.write("MY.DAT", data_test::example_file("a note\n二行目\n"));
  std::string faulty = data_test::example_file();
  faulty += "\x93\xFC\x97\xCD = ?\r\nno such line\r\n";
  dir.write("BAD.DAT", faulty);
}

TEST(NodeParity, CommandsGiveTheNativeStatusOutputAndBytes) {
  const char* program = std::getenv("KANATUNE_NODE_PROGRAM");
  if (!program || !*program) GTEST_SKIP() << "KANATUNE_NODE_PROGRAM names no node build";
  const std::vector<std::vector<std::string>> commands = {
      {"show", "NECAIK1.DRV"},
      {"show", "MY.DAT"},
      {"check", "MY.DAT"},
      {"check", "BAD.DAT"},
      {"show", "BAD.DAT"},
      {"convert", "NECAIK1.DRV", "OUT.DAT"},
      {"convert", "NECAIK1.DRV", "OUT.DAT"},  // refused: it exists
      {"convert", "--force", "BAD.DAT", "OUT.DAT"},
      {"convert", "MY.DAT", "NECAIK1.DRV"},
      {"show", "NECAIK1.DRV"},
      {"convert", "OUT.DAT", "/NO/SUCH/DIR/NECAIK1.DRV"},
      {"show", "MISSING.DRV"},
      {"check"},
  };
  for (int version = 0; version < 5; ++version) {
    SCOPED_TRACE("build " + std::to_string(version));
    TempDir native, node, outputs;
    put_files(native, version);
    put_files(node, version);
    for (const auto& args : commands) {
      std::string line;
      for (const std::string& a : args) line += " " + a;
      SCOPED_TRACE(line);
      ProgramOptions options;
      options.dir = native.path();
      options.env = {"LC_ALL=C.UTF-8"};  // node's messages are the source's English
      const ProgramResult want = run_kanatune(args, options);
      const NodeRun got = run_on_node(program, args, node, outputs);
      EXPECT_EQ(got.status, want.status);
      EXPECT_EQ(got.out, want.out);
      EXPECT_EQ(got.err, want.err);
      EXPECT_EQ(node.contents(), native.contents());
    }
  }
}

}  // namespace
