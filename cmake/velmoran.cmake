# Helpers shared by the subsystem folders.

# vel_library(NAME SOURCES... [DEPS libs...]): a subsystem's static library.
function(vel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# The test suites whose files share local names (see vel_test).
set(VEL_TESTS_FILE_BY_FILE mdparse_test)

# vel_test(NAME SOURCES... DEPS libs...): a GoogleTest executable registered with ctest.
function(vel_test name)
  if(NOT VEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # The suite's files are compiled together: GoogleTest's and the tree's headers, and the
  # templates the checks instantiate, are then compiled once per suite rather than once per
  # file, which halves the time the tests take to build. Files of one suite therefore must
  # not define the same names in their anonymous namespaces; the suites listed below still
  # do, and are compiled file by file.
  if(NOT name IN_LIST VEL_TESTS_FILE_BY_FILE)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VEL_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    VEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
endfunction()
