// What the page and the program tell each other between keys: the names
// the page gives the files the user opened, for the path prompts to start
// from, whether leaving the page would lose unsaved changes, and why a
// command's file failed.
#ifndef KANATUNE_WEB_WEB_PAGE_STATE_H_
#define KANATUNE_WEB_WEB_PAGE_STATE_H_

// Before the machine waits for keys. The path buffers change only while no
// prompt is editing them (at_prompt false).
void trade_with_page(bool at_prompt);

#endif  // KANATUNE_WEB_WEB_PAGE_STATE_H_
