// The main-menu commands that read and write data files.
#ifndef KANATUNE_DATAFILE_DATA_COMMANDS_H_
#define KANATUNE_DATAFILE_DATA_COMMANDS_H_

void read_data_command();
void write_data_command();

#endif  // KANATUNE_DATAFILE_DATA_COMMANDS_H_
