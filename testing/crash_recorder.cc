#include "testing/crash_recorder.h"

#include <algorithm>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {
FileSystem& host() { return host_file_system(); }

constexpr uint64_t kSector = 512;

// The sectors strictly between the first and the last that a write
// reaches: [from, to) in the file.
void torn_span(uint64_t at, size_t size, uint64_t* from, uint64_t* to) {
  *from = (at / kSector + 1) * kSector;
  *to = size == 0 ? 0 : (at + size - 1) / kSector * kSector;
}
}  // namespace

CrashRecorder::CrashRecorder(const std::string& dir) : dir_(dir) {
  DIR* d = opendir(dir.c_str());
  while (const dirent* e = d ? readdir(d) : nullptr) {
    const std::string name = e->d_name;
    struct stat st;
    if (lstat((dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // Hard links share an inode.
    int inode = -1;
    for (const auto& [other, id] : start_names_) {
      struct stat o;
      if (lstat((dir + "/" + other).c_str(), &o) == 0 && o.st_ino == st.st_ino) inode = id;
    }
    if (inode < 0) {
      inode = next_inode_++;
      start_files_[inode] = bytes.str();
    }
    start_names_[name] = inode;
  }
  if (d) closedir(d);
  live_names_ = start_names_;
  install_file_system(this);
}

CrashRecorder::~CrashRecorder() { install_file_system(nullptr); }

std::string CrashRecorder::name_in(const char* path) const {
  const std::string p = path;
  // A separator is a slash, or the host's own (Windows' backslash).
  constexpr char kOwn = static_cast<char>(std::filesystem::path::preferred_separator);
  const auto separator = [](char c) { return c == '/' || c == kOwn; };
  if (p.size() <= dir_.size() + 1 || p.compare(0, dir_.size(), dir_) != 0 || !separator(p[dir_.size()])) return {};
  const std::string name = p.substr(dir_.size() + 1);
  return std::find_if(name.begin(), name.end(), separator) == name.end() ? name : std::string();
}

std::vector<size_t> CrashRecorder::unflushed(size_t cut) const {
  std::vector<size_t> out;
  for (size_t i = 0; i < cut && i < steps_.size(); ++i) {
    const Step& s = steps_[i];
    if (s.kind == Kind::sync_file || s.kind == Kind::sync_dir) continue;
    const bool data = s.kind == Kind::write || s.kind == Kind::truncate;
    bool flushed = false;
    for (size_t j = i + 1; j < cut && !flushed; ++j) {
      const Step& f = steps_[j];
      flushed = data ? f.kind == Kind::sync_file && f.inode == s.inode : f.kind == Kind::sync_dir;
    }
    if (!flushed) out.push_back(i);
  }
  return out;
}

std::vector<size_t> CrashRecorder::tearable(size_t cut, const std::string& suffix) const {
  std::vector<size_t> out;
  for (size_t i : unflushed(cut)) {
    const Step& s = steps_[i];
    uint64_t from, to;
    torn_span(s.at, s.bytes.size(), &from, &to);
    const bool named = s.name.size() >= suffix.size() &&
                       s.name.compare(s.name.size() - suffix.size(), suffix.size(), suffix) == 0;
    if (s.kind == Kind::write && named && from < to) out.push_back(i);
  }
  return out;
}

bool CrashRecorder::write_at(size_t step, uint64_t* at, uint64_t* size) const {
  if (step >= steps_.size() || steps_[step].kind != Kind::write) return false;
  *at = steps_[step].at;
  *size = steps_[step].bytes.size();
  return true;
}

void CrashRecorder::replay(size_t cut, const std::vector<size_t>& kept, const std::vector<size_t>& torn,
                           std::map<std::string, int>* names, std::map<int, std::string>* files) const {
  *names = start_names_;
  *files = start_files_;
  const std::vector<size_t> loose = unflushed(cut);
  for (size_t i = 0; i < cut && i < steps_.size(); ++i) {
    const bool lost = std::find(loose.begin(), loose.end(), i) != loose.end() &&
                      std::find(kept.begin(), kept.end(), i) == kept.end();
    if (lost) continue;
    const Step& s = steps_[i];
    switch (s.kind) {
      case Kind::write: {
        std::string& f = (*files)[s.inode];
        if (f.size() < s.at + s.bytes.size()) f.resize(s.at + s.bytes.size(), '\0');
        f.replace(s.at, s.bytes.size(), s.bytes);
        if (std::find(torn.begin(), torn.end(), i) != torn.end()) {
          uint64_t from, to;
          torn_span(s.at, s.bytes.size(), &from, &to);
          for (uint64_t k = from; k < to; ++k) f[k] = static_cast<char>((k * 131 + 7) ^ 0x5A);
        }
        break;
      }
      case Kind::truncate: (*files)[s.inode].resize(s.at, '\0'); break;
      case Kind::link_name: (*names)[s.name] = s.inode; break;
      case Kind::unlink_name: names->erase(s.name); break;
      case Kind::rename_name: {
        const auto it = names->find(s.name);
        if (it == names->end()) break;
        const int inode = it->second;
        names->erase(it);
        (*names)[s.to] = inode;
        break;
      }
      default: break;
    }
  }
}

std::map<std::string, std::string> CrashRecorder::after_crash(size_t cut, const std::vector<size_t>& kept,
                                                              const std::vector<size_t>& torn) const {
  std::map<std::string, int> names;
  std::map<int, std::string> files;
  replay(cut, kept, torn, &names, &files);
  std::map<std::string, std::string> out;
  for (const auto& [name, inode] : names) out[name] = files[inode];
  return out;
}

int CrashRecorder::inode_at_start(const std::string& name) const {
  const auto it = start_names_.find(name);
  return it == start_names_.end() ? -1 : it->second;
}

int CrashRecorder::inode_after_crash(size_t cut, const std::vector<size_t>& kept,
                                     const std::string& name) const {
  std::map<std::string, int> names;
  std::map<int, std::string> files;
  replay(cut, kept, {}, &names, &files);
  const auto it = names.find(name);
  return it == names.end() ? -1 : it->second;
}

int CrashRecorder::open(const char* path, int flags, mode_t mode) {
  const std::string name = name_in(path);
  const bool existed = !name.empty() && live_names_.count(name) > 0;
  const int fd = host().open(path, flags, mode);
  if (fd < 0) return fd;
  if (std::string(path) == dir_) {
    open_[fd] = Open{-1, 0, {}};
  } else if (!name.empty()) {
    if (!existed) {
      const int inode = next_inode_++;
      live_names_[name] = inode;
      steps_.push_back(Step{Kind::link_name, inode, 0, {}, name, {}});
    }
    open_[fd] = Open{live_names_[name], 0, name};
  }
  return fd;
}

ssize_t CrashRecorder::read(int fd, void* buffer, size_t count) {
  const ssize_t n = host().read(fd, buffer, count);
  if (n > 0 && open_.count(fd)) open_[fd].position += static_cast<uint64_t>(n);
  return n;
}

ssize_t CrashRecorder::write(int fd, const void* buffer, size_t count) {
  const ssize_t n = host().write(fd, buffer, count);
  const auto it = open_.find(fd);
  if (n > 0 && it != open_.end() && it->second.inode >= 0) {
    steps_.push_back(Step{Kind::write,
                          it->second.inode,
                          it->second.position,
                          std::string(static_cast<const char*>(buffer), static_cast<size_t>(n)),
                          it->second.name,
                          {}});
    it->second.position += static_cast<uint64_t>(n);
  }
  return n;
}

off_t CrashRecorder::seek(int fd, off_t offset) {
  const off_t r = host().seek(fd, offset);
  if (r >= 0 && open_.count(fd)) open_[fd].position = static_cast<uint64_t>(r);
  return r;
}

int CrashRecorder::truncate(int fd, off_t length) {
  const int r = host().truncate(fd, length);
  const auto it = open_.find(fd);
  if (r == 0 && it != open_.end() && it->second.inode >= 0) {
    steps_.push_back(Step{Kind::truncate, it->second.inode, static_cast<uint64_t>(length), {}, {}, {}});
  }
  return r;
}

int CrashRecorder::sync(int fd) {
  const int r = host().sync(fd);
  const auto it = open_.find(fd);
  if (r == 0 && it != open_.end()) {
    steps_.push_back(
        Step{it->second.inode < 0 ? Kind::sync_dir : Kind::sync_file, it->second.inode, 0, {}, {}, {}});
  }
  return r;
}

int CrashRecorder::close(int fd) {
  open_.erase(fd);
  return host().close(fd);
}

int CrashRecorder::rename(const char* from, const char* to) {
  const int r = host().rename(from, to);
  const std::string a = name_in(from), b = name_in(to);
  if (r == 0 && !a.empty() && !b.empty() && live_names_.count(a)) {
    live_names_[b] = live_names_[a];
    live_names_.erase(a);
    steps_.push_back(Step{Kind::rename_name, -1, 0, {}, a, b});
  }
  return r;
}

int CrashRecorder::rename_noreplace(const char* from, const char* to) {
  const int r = host().rename_noreplace(from, to);
  const std::string a = name_in(from), b = name_in(to);
  if (r == 0 && !a.empty() && !b.empty() && live_names_.count(a)) {
    live_names_[b] = live_names_[a];
    live_names_.erase(a);
    steps_.push_back(Step{Kind::rename_name, -1, 0, {}, a, b});
  }
  return r;
}

int CrashRecorder::unlink(const char* path) {
  const int r = host().unlink(path);
  const std::string name = name_in(path);
  if (r == 0 && !name.empty()) {
    live_names_.erase(name);
    steps_.push_back(Step{Kind::unlink_name, -1, 0, {}, name, {}});
  }
  return r;
}

int CrashRecorder::fstat(int fd, struct stat* st) { return host().fstat(fd, st); }
int CrashRecorder::fchown(int fd, uid_t owner, gid_t group) { return host().fchown(fd, owner, group); }
int CrashRecorder::fchmod(int fd, mode_t mode) { return host().fchmod(fd, mode); }
int CrashRecorder::lock(int fd, short type) { return host().lock(fd, type); }
ssize_t CrashRecorder::flistxattr(int fd, char* list, size_t size) {
  return host().flistxattr(fd, list, size);
}
ssize_t CrashRecorder::fgetxattr(int fd, const char* name, void* value, size_t size) {
  return host().fgetxattr(fd, name, value, size);
}
int CrashRecorder::fsetxattr(int fd, const char* name, const void* value, size_t size) {
  return host().fsetxattr(fd, name, value, size);
}
int CrashRecorder::fremovexattr(int fd, const char* name) { return host().fremovexattr(fd, name); }
