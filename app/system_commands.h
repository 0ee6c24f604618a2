// The main-menu commands that read and write the conversion driver.
#ifndef KANATUNE_APP_SYSTEM_COMMANDS_H_
#define KANATUNE_APP_SYSTEM_COMMANDS_H_

void read_system_data();
// The same for the driver at the path system_file_path holds, without asking.
void read_system_data_given();
void write_system_data();

#endif  // KANATUNE_APP_SYSTEM_COMMANDS_H_
