// The main-menu commands that read and write the conversion driver.
#ifndef KANATUNE_APP_SYSTEM_COMMANDS_H_
#define KANATUNE_APP_SYSTEM_COMMANDS_H_

void read_system_data();
void write_system_data();
// read_system_data without its prompt, on path: false, with nothing shown,
// when the file is no driver (nor an image with one).
bool read_system_data_at(const char* path);

#endif  // KANATUNE_APP_SYSTEM_COMMANDS_H_
