// The test support that runs Linux programs (kanatune itself, mtools) has
// no place in the tests of kanatune.exe under wine: a test that reaches it
// fails at once, and scripts/windows skips such tests by name.
#include <gtest/gtest.h>

#include "testing/disk_images.h"
#include "testing/run_program.h"

namespace {

void no_process(const char* what) {
  ADD_FAILURE() << what << " runs a Linux program, which the Windows tests cannot; scripts/windows skips such tests";
}

}  // namespace

std::vector<std::string> japanese_env() { return {}; }

std::string japanese_reason(int) {
  no_process("japanese_reason");
  return {};
}

ProgramResult run_kanatune(const std::vector<std::string>&, const ProgramOptions&) {
  no_process("run_kanatune");
  return ProgramResult{127, "", "", 0};
}

ProgramResult run_kanatune(const std::vector<std::string>&, const std::string&) {
  no_process("run_kanatune");
  return ProgramResult{127, "", "", 0};
}

int run_tool(const std::string&, std::string*, bool) {
  no_process("run_tool");
  return 127;
}

std::string make_disk(DiskFormat, const Geometry&, const std::vector<TablePartition>&) {
  no_process("make_disk");
  return {};
}

void mformat(const std::string&, uint64_t, const FatFormat&) { no_process("mformat"); }
void mmd(const std::string&, uint64_t, const std::string&) { no_process("mmd"); }
void mcopy(const std::string&, uint64_t, const std::string&, const std::string&) { no_process("mcopy"); }

std::string mtype(const std::string&, uint64_t, const std::string&) {
  no_process("mtype");
  return {};
}

uint64_t cylinder_offset(DiskFormat, const Geometry&, uint32_t) {
  no_process("cylinder_offset");
  return 0;
}

std::string mtools_volume(const std::string&, uint64_t) {
  no_process("mtools_volume");
  return {};
}

std::string shell_quote(const std::string& s) {
  no_process("shell_quote");
  return s;
}

int fsck_volume(const std::string&, uint64_t, uint64_t, std::string*) {
  no_process("fsck_volume");
  return 127;
}

// Of images that mtools made.
std::string free_clusters_zeroed(const std::string& image, uint64_t) {
  no_process("free_clusters_zeroed");
  return image;
}

uint32_t free_cluster_count(const std::string&, uint64_t) {
  no_process("free_cluster_count");
  return 0;
}

bool in_free_clusters(const std::string&, uint64_t, uint64_t, uint64_t) {
  no_process("in_free_clusters");
  return false;
}
