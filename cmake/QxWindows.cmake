# The Windows cross build (cmake/toolchains/mingw-w64-x86_64.cmake): GoogleTest built for the
# target, CLI11 and nlohmann-json from the host's headers, and every program the build runs
# (tests, test discovery, the tool that builds the shipped package) run under Wine.

# GoogleTest and GoogleMock from the sources Debian's googletest package ships; they make the
# GTest:: targets themselves.
set(QX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources built for the target")
if(NOT EXISTS ${QX_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${QX_GOOGLETEST_SOURCE}: "
                      "scripts/bootstrap windows installs them (googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "Install GoogleTest with the project" FORCE)
add_subdirectory(${QX_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The header-only libraries through a folder that holds only them: the host's /usr/include
# on the include path would put glibc's headers before MinGW's.
set(QX_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${QX_HOST_HEADERS})
foreach(entry CLI11::CLI11=CLI/CLI.hpp nlohmann_json::nlohmann_json=nlohmann/json.hpp)
  string(REPLACE "=" ";" fields ${entry})
  list(GET fields 0 target)
  list(GET fields 1 header)
  get_filename_component(folder ${header} DIRECTORY)
  find_path(include_dir ${header} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT include_dir)
    message(FATAL_ERROR "${header} not found in /usr/include: scripts/bootstrap installs it")
  endif()
  file(CREATE_LINK ${include_dir}/${folder} ${QX_HOST_HEADERS}/${folder} SYMBOLIC)
  unset(include_dir CACHE)
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${QX_HOST_HEADERS})
endforeach()

# Wine from Debian's wine64 package, with a prefix of this build tree's own (wine/run).
find_program(QX_WINE NAMES wine64 wine PATHS /usr/lib/wine)
find_program(QX_WINESERVER NAMES wineserver PATHS /usr/lib/wine)
if(NOT QX_WINE OR NOT QX_WINESERVER)
  message(FATAL_ERROR "Wine not found: scripts/bootstrap windows installs it (wine64)")
endif()
set(QX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine/prefix)
# Programs that open windows (tests with QX_WINE_DISPLAY set, the demo) run through wine/display:
# a prefix of their own on a virtual X display.
set(QX_WINE_DISPLAY_PREFIX ${CMAKE_BINARY_DIR}/wine/display-prefix)
set(QX_WINE_DISPLAY_STATE ${CMAKE_BINARY_DIR}/wine/display-state)
set(QX_WINE_DISPLAY_RUNNER ${CMAKE_BINARY_DIR}/wine/display)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-display.in ${QX_WINE_DISPLAY_RUNNER} @ONLY
               USE_SOURCE_PERMISSIONS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine/run @ONLY
               USE_SOURCE_PERMISSIONS)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine/run)

# qx_windows_programs(NAME ...): the programs this build makes, gathered in bin/.
function(qx_windows_programs)
  foreach(program ${ARGN})
    if(TARGET ${program})
      set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    endif()
  endforeach()
endfunction()
