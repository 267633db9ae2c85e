# The plain build's replay of the fuzz targets' kept inputs: one test program per
# tests/fuzz/NAME_fuzz.cpp, running every file of its corpus folder, corpus/NAME/, through the
# target. Every target keeps its inputs there.
file(GLOB qx_fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_fuzz.cpp)
foreach(src ${qx_fuzz_sources})
  get_filename_component(name ${src} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" short ${name})
  set(corpus ${CMAKE_CURRENT_LIST_DIR}/corpus/${short})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "${name}: its kept inputs belong in tests/fuzz/corpus/${short}/")
  endif()
  qx_add_test(${name}_replay SOURCES ${src} ${CMAKE_CURRENT_LIST_DIR}/replay_test.cpp
              LIBS qx_package qx_device qx_emulator qx_os LABELS unit fuzz)
  # The test's suite is named after its target: bridge_client_fuzz -> BridgeClientFuzzReplay.
  string(REPLACE "_" ";" words ${name})
  set(suite "")
  foreach(word ${words})
    string(SUBSTRING ${word} 0 1 first)
    string(TOUPPER ${first} first)
    string(SUBSTRING ${word} 1 -1 others)
    string(APPEND suite ${first}${others})
  endforeach()
  target_compile_definitions(${name}_replay PRIVATE QX_FUZZ_CORPUS_DIR="${corpus}"
                             QX_FUZZ_SUITE=${suite}Replay)
endforeach()
