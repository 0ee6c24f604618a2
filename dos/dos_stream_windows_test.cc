// Named pipes on Windows, read as they come: a server thread of the test's
// own writes known bytes, and the held stream gives them back, its first
// bytes to every reader, the rest once, in order.
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "dos/dos_error.h"
#include "dos/dos_stream.h"

namespace {

std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// A pipe that gives bytes to the one client that opens it, then closes.
class PipeServer {
 public:
  PipeServer(const std::string& name, std::string bytes) : bytes_(std::move(bytes)) {
    path_ = "\\\\.\\pipe\\" + name + "-" + std::to_string(GetCurrentProcessId());
    const std::wstring wide(path_.begin(), path_.end());
    pipe_ = CreateNamedPipeW(wide.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0,
                             nullptr);
    if (pipe_ == INVALID_HANDLE_VALUE) return;
    writer_ = std::thread([this] {
      if (ConnectNamedPipe(pipe_, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
        DWORD done = 0;
        WriteFile(pipe_, bytes_.data(), static_cast<DWORD>(bytes_.size()), &done, nullptr);
        FlushFileBuffers(pipe_);
      }
      CloseHandle(pipe_);
    });
  }
  // A test that failed before it opened the pipe opens it here, so that
  // the server thread ends.
  ~PipeServer() {
    if (!writer_.joinable()) return;
    const std::wstring wide(path_.begin(), path_.end());
    const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    writer_.join();
  }
  bool ok() const { return pipe_ != INVALID_HANDLE_VALUE; }
  const std::string& path() const { return path_; }

 private:
  std::string bytes_;
  std::string path_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  std::thread writer_;
};

std::string read_some(int handle, size_t count) {
  std::string bytes(count, '\0');
  const long got = dos_stream_read(handle, bytes.data(), count);
  if (got < 0) return "failed";
  bytes.resize(static_cast<size_t>(got));
  return bytes;
}

TEST(DosStreamWindows, APipeGivesItsFirstBytesToEveryReaderAndTheRestOnce) {
  const std::string bytes = pattern(kStreamHeadBytes * 3 + 123);
  PipeServer server("kanatune-stream", bytes);
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(dos_names_stream(server.path().c_str()));
  std::string held;
  ASSERT_TRUE(dos_hold_stream(server.path().c_str(), &held));
  EXPECT_TRUE(dos_holds_stream(held));
  int first = -1, second = -1;
  ASSERT_TRUE(dos_open_stream(held.c_str(), &first));
  ASSERT_TRUE(dos_open_stream(held.c_str(), &second));
  EXPECT_EQ(read_some(first, 100), bytes.substr(0, 100));
  EXPECT_EQ(read_some(second, kStreamHeadBytes + 5000), bytes.substr(0, kStreamHeadBytes + 5000));
  EXPECT_EQ(dos_stream_size(first), -1);  // not known before the end
  // What passed went to the second reader: the first cannot read it again.
  EXPECT_FALSE(dos_stream_seek(first, kStreamHeadBytes + 10));
  ASSERT_TRUE(dos_stream_seek(first, kStreamHeadBytes + 5000));
  EXPECT_EQ(read_some(first, bytes.size()), bytes.substr(kStreamHeadBytes + 5000));
  EXPECT_EQ(read_some(first, 10), "");
  EXPECT_EQ(dos_keep_stream(held, bytes.size() * 2), -1);  // too late to keep it whole
  EXPECT_TRUE(dos_stream_close(first));
  EXPECT_TRUE(dos_stream_close(second));
  EXPECT_FALSE(dos_stream_close(second));
}

TEST(DosStreamWindows, APipeIsKeptWholeOnlyUpToTheBound) {
  const std::string bytes = pattern(100000);
  {
    PipeServer server("kanatune-long", bytes);
    ASSERT_TRUE(server.ok());
    std::string held;
    ASSERT_TRUE(dos_hold_stream(server.path().c_str(), &held));
    EXPECT_EQ(dos_keep_stream(held, bytes.size() - 1), 0);
  }
  PipeServer server("kanatune-whole", bytes);
  ASSERT_TRUE(server.ok());
  std::string held;
  ASSERT_TRUE(dos_hold_stream(server.path().c_str(), &held));
  ASSERT_EQ(dos_keep_stream(held, bytes.size()), 1);
  int handle = -1;
  ASSERT_TRUE(dos_open_stream(held.c_str(), &handle));
  EXPECT_EQ(dos_stream_size(handle), static_cast<long>(bytes.size()));
  // Whole, it is read at any place, as often as wanted.
  for (uint32_t at : {90000u, 10u, 0u}) {
    ASSERT_TRUE(dos_stream_seek(handle, at));
    EXPECT_EQ(read_some(handle, 20000), bytes.substr(at, 20000));
  }
  EXPECT_TRUE(dos_stream_close(handle));
}

TEST(DosStreamWindows, NoFileIsAStreamAndNoHeldNameIsAFile) {
  EXPECT_FALSE(dos_names_stream("C:\\windows\\win.ini"));
  EXPECT_FALSE(dos_names_stream("\\\\.\\pipe\\kanatune-no-such-pipe"));
  std::string held;
  EXPECT_FALSE(dos_hold_stream("\\\\.\\pipe\\kanatune-no-such-pipe", &held));
  EXPECT_FALSE(dos_holds_stream("C:\\windows\\win.ini"));
  int handle = -1;
  EXPECT_FALSE(dos_open_stream("C:\\windows\\win.ini", &handle));
}


// A standard input that cannot be read (a folder's handle, which wine
// gives for one closed before the start) is a stream not open, as POSIX
// says of a closed one; and so is none at all.
TEST(DosStreamWindows, AStandardInputThatCannotBeReadIsNoOpenStream) {
  const HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE folder = CreateFileW(L".", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  for (const HANDLE given : {folder, static_cast<HANDLE>(nullptr)}) {
    SCOPED_TRACE(given ? "a folder" : "none");
    SetStdHandle(STD_INPUT_HANDLE, given);
    dos_clear_error();
    std::string held;
    int handle = -1;
    char buffer[16];
    const bool read = dos_hold_stream(nullptr, &held) && dos_open_stream(held.c_str(), &handle) &&
                      dos_stream_read(handle, buffer, sizeof buffer) >= 0;
    EXPECT_FALSE(read);
    EXPECT_EQ(dos_extended_error(), EBADF);
    if (handle >= 0) {
      EXPECT_TRUE(dos_stream_close(handle));
    }
  }
  SetStdHandle(STD_INPUT_HANDLE, saved);
  CloseHandle(folder);
}

}  // namespace
