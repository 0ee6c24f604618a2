// The main-menu commands that read and write data files.
#ifndef KANATUNE_APP_DATA_COMMANDS_H_
#define KANATUNE_APP_DATA_COMMANDS_H_

void read_data_command();
// The same for the data file at the path data_file_path holds, without asking.
void read_data_given();
void write_data_command();

#endif  // KANATUNE_APP_DATA_COMMANDS_H_
