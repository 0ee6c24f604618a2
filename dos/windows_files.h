// What the Windows twins of the host file layer share: paths between UTF-8
// and UTF-16, Windows errors as errno values, and the handles behind the
// descriptors that the Windows file system gives out.
#ifndef KANATUNE_DOS_WINDOWS_FILES_H_
#define KANATUNE_DOS_WINDOWS_FILES_H_

#include <string>

// A UTF-8 path as Windows takes it: UTF-16, slashes as backslashes. False
// for an empty path or one that is no UTF-8.
bool windows_wide_path(const char* utf8, std::wstring* wide);
std::string windows_utf8(const wchar_t* wide);
// The errno that stands for a GetLastError code.
int windows_errno(unsigned long error);
// Whether the file at fd was opened for writing while another program
// held it open for writing too (an emulator with the disk image inserted).
bool windows_file_shared_with_writer(int fd);
// The HANDLE behind a descriptor of the host file system; nullptr for none.
void* windows_file_handle(int fd);

#endif  // KANATUNE_DOS_WINDOWS_FILES_H_
