// The program's name and version, shown on the title row and carried by the
// header line of its data files.
#ifndef KANATUNE_CUSTOM_PROGRAM_ID_H_
#define KANATUNE_CUSTOM_PROGRAM_ID_H_

inline constexpr char program_name[] = "KANATUNE";
inline constexpr char program_version[] = "01";
inline constexpr char program_revision[] = "01";

#endif  // KANATUNE_CUSTOM_PROGRAM_ID_H_
