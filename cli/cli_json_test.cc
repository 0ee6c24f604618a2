// show --json, run as the real binary and read back by a JSON parser: the
// same customization as the text that show prints, for every build and a
// data file, in UTF-8 whatever the note holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "custom/name_tables.h"
#include "sysfile/driver_writer.h"
#include "testing/data_files.h"
#include "testing/run_program.h"
#include "testing/synthetic_driver.h"

namespace {

using Json = nlohmann::json;

// Off the defaults wherever the output could go wrong: an unnamed mode byte
// and colour, two modifiers at once, a modifier on no key, CTRL+letter.
void varied_customization() {
  reset_defaults();
  custom_data.modes[0] = 0x10;
  custom_data.modes[5] = 0xFF;
  custom_data.keys[11] = MOD_SHIFT;
  custom_data.keys[12] = MOD_SHIFT | MOD_GRPH | 31;
  custom_data.keys[22] = MOD_CTRL | 37;
  custom_data.colors[0] = 0xE1 | ATTR_BIT_REVERSE | ATTR_BIT_UNDERLINE;
  custom_data.colors[1] = 0x03;
}

// Each line with its runs of blanks made one: show pads its columns.
std::string single_spaced(const std::string& text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word, joined;
    while (words >> word) joined += (joined.empty() ? "" : " ") + word;
    out += joined + "\n";
  }
  return out;
}

std::string hex(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// The text show prints, made from the object alone.
std::string text_of(const Json& o) {
  std::string out = o["kind"] == "driver" ? "システムファイル(" + o["build"].get<std::string>() + ")\n\n"
                                          : "データファイル(" + o["version"].get<std::string>() + ")\n\n";
  if (o["kind"] == "data" && !o["note"].get<std::string>().empty()) out += "[NOTE]\n" + o["note"].get<std::string>() + "\n";
  out += "[MODE]\n";
  for (const Json& s : o["settings"]) {
    out += s["name"].get<std::string>() + " " +
           (s["value_name"].is_null() ? hex(s["value"]) : s["value_name"].get<std::string>()) + "\n";
  }
  out += "\n[KEY]\n";
  for (const Json& f : o["functions"]) {
    char number[4];
    std::snprintf(number, sizeof number, "%02d", f["number"].get<int>());
    out += std::string(number) + " " + f["name"].get<std::string>() + " " + f["key"].get<std::string>() + "\n";
  }
  out += "\n[COLOR]\n";
  for (const Json& c : o["colors"]) {
    out += c["name"].get<std::string>() + " " +
           (c["color"].is_null() ? hex(c["attribute"].get<int>() & ~0x0C) : c["color"].get<std::string>());
    if (c["reverse"].get<bool>()) out += " 反転";
    if (c["underline"].get<bool>()) out += " 下線";
    out += "\n";
  }
  return single_spaced(out);
}

// The objects of the output, one a line; a line that is no JSON fails.
std::vector<Json> objects(const std::string& out) {
  std::vector<Json> all;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    Json o = Json::parse(line, nullptr, false);
    EXPECT_FALSE(o.is_discarded()) << line;
    all.push_back(o);
  }
  return all;
}

TEST(CliJson, SaysWhatShowSaysForEveryBuildAndADataFile) {
  TestTempDir dir;
  std::vector<std::string> files;
  for (int v = 0; v < DRIVER_VERSION_COUNT; ++v) {
    const std::string name = "B" + std::to_string(v) + ".DRV";
    write_file(dir / name, synthetic_driver(v));
    varied_customization();
    ASSERT_EQ(store_driver_data((dir / name).c_str(), static_cast<int16_t>(v)), DRIVER_OK);
    files.push_back(name);
  }
  reset_defaults();
  dir.write("START.DAT", data_test::example_file("一行目のメモ\n\n三行目\n"));
  files.push_back("START.DAT");

  std::vector<std::string> args = {"show", "--json"};
  args.insert(args.end(), files.begin(), files.end());
  const ProgramResult r = run_kanatune(args, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<Json> all = objects(r.out);
  ASSERT_EQ(all.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    EXPECT_EQ(all[i]["file"], files[i]);
    EXPECT_EQ(text_of(all[i]), single_spaced(run_kanatune({"show", files[i]}, dir.path()).out));
  }
  // The parts of a key, for the key that has two modifiers.
  const Json& home = all[0]["functions"][12];
  EXPECT_EQ(home["modifiers"], Json::array({"SHIFT", "GRPH"}));
  EXPECT_EQ(home["base_key"], "HOME");
  EXPECT_EQ(all[0]["functions"][11]["base_key"], nullptr);
  EXPECT_EQ(all[0]["functions"][22]["key"], "^D");
  EXPECT_EQ(all[0]["note"], nullptr);
}

TEST(CliJson, IsUtf8WhateverTheNoteAndTheLocale) {
  TestTempDir dir;
  std::string file = data_test::example_file("\n");
  file.replace(file.find("[NOTE]\r\n") + 8, 2, std::string("red \x1B[31m\x81 \xA0") + "\r\n");
  dir.write("ODD.DAT", file);
  dir.write("JUNK", "just text\n");
  ProgramOptions options;
  options.dir = dir.path();
  options.env = {"LC_ALL=C"};
  const ProgramResult r = run_kanatune({"show", "--json", "ODD.DAT", "JUNK", "ODD.DAT"}, options);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "kanatune: JUNK: neither a driver of a known build nor a KANATUNE data file\n");
  EXPECT_NE(r.out.find(R"("note":"red \u001b[31m)"), std::string::npos) << r.out;
  const std::vector<Json> all = objects(r.out);
  ASSERT_EQ(all.size(), 2u);  // no object for the file that failed
  EXPECT_EQ(all[0]["note"], "red \x1B[31m\uFFFD \uFFFD\n");
  EXPECT_EQ(all[0]["settings"][0]["name"], "入力文字幅");
}

// A note of many pieces, with every character the writer escapes, reads
// back whole through a JSON parser.
TEST(CliJson, LongNoteWithEscapesReadsBackWhole) {
  TestTempDir dir;
  std::string lines;
  for (int i = 0; i < 4000; ++i) lines += "say \"漢字\" \\ back\tslash \x07\x7F " + std::to_string(i) + "\n";
  dir.write("LONG.DAT", data_test::example_file(lines));
  const ProgramResult r = run_kanatune({"show", "--json", "LONG.DAT"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(R"(say \"漢字\" \\ back\tslash \u0007)"), std::string::npos);
  const std::vector<Json> all = objects(r.out);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["note"], lines);
  EXPECT_EQ(all[0]["kind"], "data");
}

}  // namespace
