# The tests of kanatune.exe, run under wine by scripts/windows --test: those
# of the program's own logic, on the Windows host layers. What starts
# another process, drives a terminal or needs POSIX files stays native.
set(WINDOWS_TESTING_SOURCES ${TESTING_SOURCES})
list(REMOVE_ITEM WINDOWS_TESTING_SOURCES
  testing/bare_journal.cc
  testing/bench.cc
  testing/child_process.cc
  testing/disk_images.cc
  testing/fuzz_support.cc
  testing/run_program.cc)
list(APPEND WINDOWS_TESTING_SOURCES testing/no_processes_windows.cc testing/windows_posix_test.cc)
add_library(kanatune_testing STATIC ${WINDOWS_TESTING_SOURCES})
target_link_libraries(kanatune_testing PUBLIC kanatune_core GTest::gtest)
target_compile_definitions(kanatune_testing PUBLIC
  KANATUNE_BINARY="kanatune.exe"
  KANATUNE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  KANATUNE_TEST_LOCPATH=""
  KANATUNE_CATALOGUE="")

set(WINDOWS_TEST_SOURCES
  app/crash_state_test.cc
  app/main_menu_test.cc
  cli/cli_text_test.cc
  custom/name_tables_test.cc
  datafile/data_probe_test.cc
  datafile/data_round_trip_test.cc
  datafile/data_source_test.cc
  dos/dos_path_test.cc
  dos/dos_stream_windows_test.cc
  dos/line_blocks_test.cc
  editing/color_screen_test.cc
  editing/editing_screens_test.cc
  editing/key_picker_test.cc
  editing/key_screen_test.cc
  editing/mode_screen_test.cc
  files/text_stream_test.cc
  screen/console_test.cc
  screen/keyboard_test.cc
  screen/path_prompt_test.cc
  sysfile/driver_reader_test.cc
  sysfile/driver_versions_test.cc
  sysfile/driver_writer_test.cc
  terminal/console_input_test.cc
  terminal/console_keys_test.cc
  terminal/key_queue_test.cc
  terminal/term_charset_test.cc
  terminal/term_keys_test.cc
  text/sjis_test.cc)
add_executable(kanatune_tests ${WINDOWS_TEST_SOURCES})
target_link_libraries(kanatune_tests PRIVATE kanatune_testing GTest::gtest_main)
target_compile_options(kanatune_tests PRIVATE -include ${CMAKE_SOURCE_DIR}/testing/windows_posix_test.h)

# The screens read back from the console, for scripts/windows --test.
add_executable(console_cells testing/console_cells_windows.cc)
target_link_options(console_cells PRIVATE -static)

# The console given back however the program ends, for scripts/windows --test;
# it opens the console machine itself too.
add_executable(console_ending testing/console_ending_windows.cc)
target_link_libraries(console_ending PRIVATE kanatune_core)
