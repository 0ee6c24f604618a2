# The WebAssembly builds (emcmake; scripts/web drives them). For node the
# command line on the host's files (NODERAWFS), and the tests on the
# in-memory file system that the page has too.
set(KANATUNE_MEMFS_LINK "SHELL:--pre-js ${CMAKE_SOURCE_DIR}/web/memfs_rename.js")
set(KANATUNE_NODE_LINK -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1)

add_executable(kanatune web/node_main.cc)
target_link_libraries(kanatune PRIVATE kanatune_core)
target_link_options(kanatune PRIVATE ${KANATUNE_NODE_LINK} -sNODERAWFS=1)

if(KANATUNE_TESTS)
  # What drives a terminal, tmux or another process stays native.
  set(WEB_TEST_SOURCES ${TEST_SOURCES})
  list(REMOVE_ITEM WEB_TEST_SOURCES
    app/data_tmux_test.cc
    app/system_tmux_test.cc
    editing/key_screen_tmux_test.cc
    editing/screens_tmux_test.cc
    screen/path_prompt_tmux_test.cc
    terminal/terminal_input_test.cc
    terminal/terminal_machine_test.cc
    web/node_parity_test.cc
    web/page_e2e_test.cc)
  list(APPEND WEB_TEST_SOURCES web/memfs_rename_test.cc web/node_xattr.cc)
  add_executable(kanatune_tests ${WEB_TEST_SOURCES})
  target_link_libraries(kanatune_tests PRIVATE kanatune_testing GTest::gtest_main)
  target_link_options(kanatune_tests PRIVATE ${KANATUNE_NODE_LINK} ${KANATUNE_MEMFS_LINK} -lnodefs.js
                      "SHELL:--pre-js ${CMAKE_SOURCE_DIR}/web/node_test_files.js")
  set_property(TARGET kanatune_tests APPEND PROPERTY LINK_DEPENDS
               ${CMAKE_SOURCE_DIR}/web/memfs_rename.js ${CMAKE_SOURCE_DIR}/web/node_test_files.js)
  add_dependencies(kanatune_tests kanatune)
endif()

# The page's program (scripts/web puts it beside web/page/): the terminal's
# program on the web machine, waiting for keys through Asyncify.
option(KANATUNE_WEB_PAGE "Build the program of the web page" OFF)
if(KANATUNE_WEB_PAGE)
  add_executable(kanatune_wasm web/web_main.cc web/web_machine.cc web/web_files.cc
                 web/web_page_state.cc web/page_iconv.cc)
  target_link_libraries(kanatune_wasm PRIVATE kanatune_core)
  target_link_options(kanatune_wasm PRIVATE ${KANATUNE_MEMFS_LINK} -sASYNCIFY=1 -sMODULARIZE=1
                      -sEXPORT_NAME=createKanatune -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1
                      -sFORCE_FILESYSTEM=1 -sEXPORTED_RUNTIME_METHODS=FS -sEXIT_RUNTIME=0)
  set_property(TARGET kanatune_wasm APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/web/memfs_rename.js)
  # The page to download: its WebAssembly inside the script.
  option(KANATUNE_WEB_SINGLE_FILE "The page's program as one script" OFF)
  if(KANATUNE_WEB_SINGLE_FILE)
    target_link_options(kanatune_wasm PRIVATE -sSINGLE_FILE=1)
  endif()
endif()
