# Small helpers shared by every CMakeLists.txt of the tree.

# Adds each immediate sub-directory of the current source directory that has a CMakeLists.txt.
# Every module folder owns its own list, so adding a module never touches a shared file.
function(qorda_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# qorda_add_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS x y] [ENVIRONMENT K=V ...])
# One GoogleTest executable; every test case becomes its own CTest test.
function(qorda_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    QORDA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QORDA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Every test case runs through scripts/test-case: a process group and reaper of its own, so
  # nothing it starts outlives it, and a session bus of its own that activates no service (trays
  # and programs started by parallel tests would otherwise meet on one bus and answer, or quit on,
  # each other's menus).
  # Cases that drive X windows get a display of their own (--own-display): on the suite's shared
  # display a window a parallel test maps takes the focus, and the clipboard and pointer are shared.
  set(launcher "bash;${CMAKE_SOURCE_DIR}/scripts/test-case")
  if("x11" IN_LIST T_LABELS)
    list(APPEND launcher "--own-display")
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  # The discovered tests' properties travel as one flat list of names and values: an empty value
  # or a second label would shift every pair after it, so only set values go in, the first label
  # last.
  set(properties TIMEOUT 600)
  if(T_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  if(T_LABELS)
    list(GET T_LABELS 0 first_label)
    list(APPEND properties LABELS "${first_label}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# qorda_embed_png(out_cpp namespace folder name...) writes a source file holding each
# <folder>/<name>.png as a byte array behind `std::span<const std::uint8_t> <name>_png()` in
# `namespace`, regenerated when a picture changes.
function(qorda_embed_png out_cpp namespace folder)
  set(content "// Generated from ${folder} at configure time.\n#include <cstdint>\n#include <span>\n\nnamespace ${namespace} {\n")
  foreach(name IN LISTS ARGN)
    set(file ${folder}/${name}.png)
    file(READ ${file} hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(MAKE_C_IDENTIFIER ${name} id)
    string(APPEND content "namespace { const std::uint8_t k_${id}[] = {${bytes}}; }\n"
                          "std::span<const std::uint8_t> ${id}_png() { return k_${id}; }\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  endforeach()
  string(APPEND content "}  // namespace ${namespace}\n")
  file(WRITE ${out_cpp}.tmp "${content}")
  file(COPY_FILE ${out_cpp}.tmp ${out_cpp} ONLY_IF_DIFFERENT)
endfunction()
