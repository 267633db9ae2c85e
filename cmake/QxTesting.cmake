# qx_add_test(NAME SOURCES a.cpp ... LIBS lib ... [LABELS l ...] [DISPLAY])
# Builds one GoogleTest executable and registers its cases with ctest. DISPLAY: the cases open
# windows; under Wine they run on the build's virtual display (wine/display).
include(GoogleTest)
# The Windows build makes its own GTest:: targets (cmake/QxWindows.cmake).
if(NOT TARGET GTest::gtest)
  find_package(GTest CONFIG QUIET)
  if(NOT GTest_FOUND)
    find_package(GTest REQUIRED)
  endif()
endif()

# Every test program with its labels, one "NAME LABEL;LABEL" a line, so that scripts/test
# builds only the programs of the tests a stage runs.
set(QX_TEST_PROGRAMS_FILE ${CMAKE_BINARY_DIR}/qx-test-programs.txt)
file(WRITE ${QX_TEST_PROGRAMS_FILE} "")

function(qx_add_test name)
  cmake_parse_arguments(QT "DISPLAY" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${QT_SOURCES})
  target_link_libraries(${name} PRIVATE ${QT_LIBS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set(labels ${QT_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  file(APPEND ${QX_TEST_PROGRAMS_FILE} "${name} ${labels}\n")
  # The properties are set once the discovered cases are known, on the list of them: passed
  # through the discovery step, a list (the labels) loses all but its first item, and every
  # property after it goes with it.
  set(properties "LABELS [==[${labels}]==]")
  if(QT_DISPLAY AND WIN32)
    string(APPEND properties " ENVIRONMENT QX_WINE_DISPLAY=1")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_cases)
  set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${properties_file} "if(${name}_cases)\n"
                                "  set_tests_properties(\${${name}_cases} PROPERTIES ${properties})\n"
                                "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
endfunction()

# qx_add_fuzzer(NAME SOURCES a.cpp ... LIBS lib ...): a libFuzzer target, built with QX_BUILD_FUZZ.
function(qx_add_fuzzer name)
  cmake_parse_arguments(QF "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT QX_BUILD_FUZZ)
    return()
  endif()
  add_executable(${name} ${QF_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${QF_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
