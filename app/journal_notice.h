// What the menu tells of the journals a command met, as the command line
// tells them: one rolled back whose folder would not let it be removed, or
// one found beside the file and left there, untrusted, which refused the
// open. On the message row, in place of the command's own text.
#ifndef KANATUNE_APP_JOURNAL_NOTICE_H_
#define KANATUNE_APP_JOURNAL_NOTICE_H_

#include <string>

// Forgets what an earlier command left, as a command starts.
void begin_journal_notice();
// The text for what the command met (Shift-JIS, at most one row), or ""
// when there is nothing to tell.
std::string journal_notice();
// Puts journal_notice on the message row where there is one.
void show_journal_notice();

#endif  // KANATUNE_APP_JOURNAL_NOTICE_H_
