// The main-menu commands that read and write data files.
#ifndef KANATUNE_APP_DATA_COMMANDS_H_
#define KANATUNE_APP_DATA_COMMANDS_H_

void read_data_command();
void write_data_command();
// read_data_command without its prompt, on path.
void read_data_at(const char* path);

#endif  // KANATUNE_APP_DATA_COMMANDS_H_
