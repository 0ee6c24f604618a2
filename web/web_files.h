// The page's files as the program writes them: a write that replaces a
// file the user opened from the disk, or changes it in place, is handed
// back to that file before it counts as done, and fails as a write when the
// page cannot hand it back (the file changed meanwhile, no permission):
// the program then says that it did not write. Every other file written,
// wherever its path, goes back as a download named by its last component
// once the command is over. A file the page holds as the user's file
// itself (one it can write back to) is read in the pieces the program asks
// for, and only the ranges written go back. The page's script
// (web/page/kanatune.js) does the handing back.
#ifndef KANATUNE_WEB_WEB_FILES_H_
#define KANATUNE_WEB_WEB_FILES_H_

#include "dos/file_system.h"

// The file system to install on the web machine (install_file_system).
FileSystem* web_files();

#endif  // KANATUNE_WEB_WEB_FILES_H_
