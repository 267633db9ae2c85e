# quenstral-flash.exe under Wine with no driver and no bridge: the driver's open of \\.\NAME
# finds no such device (ERROR_FILE_NOT_FOUND: Wine has no driver for the receiver), nothing
# serves the bridge's pipe for NAME either, so the program says "no receiver" in one line,
# naming both, and exits with 3, having loaded the package appended to the wizard beside it.
# Run with -DWINE_RUN=... -DFLASH=quenstral-flash.exe -DPIPES=a prefix of no server's.
set(bridge "\\\\.\\pipe\\${PIPES}")
# Each case: the device asked for (-: the default one), and the bridge directory given (-: the
# user's own, \\.\pipe\qxusb-SID).
set(cases "QXUSB-0|${bridge}" "QXUSB-7|${bridge}" "-|-")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 device)
  list(GET fields 1 dir)
  set(options --yes)
  if(NOT device STREQUAL "-")
    list(APPEND options --device ${device})
  else()
    set(device QXUSB-0)
  endif()
  if(NOT dir STREQUAL "-")
    list(APPEND options --bridge-dir ${dir})
    set(served "${dir}-${device}")
  else()
    set(served "\\\\.\\pipe\\qxusb-S-1-5-")
  endif()
  execute_process(COMMAND ${WINE_RUN} ${FLASH} ${options} RESULT_VARIABLE code OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 120)
  string(REPLACE "\r\n" "\n" err "${err}")
  if(NOT code EQUAL 3)
    message(FATAL_ERROR "${options}: exit ${code}, not 3 (no receiver)\n${out}${err}")
  endif()
  if(NOT out MATCHES "Package: [^\n]*\\\\quenstral-upgrade\\.exe\r?\n")
    message(FATAL_ERROR "${options}: the package beside the program was not loaded\n${out}")
  endif()
  set(said "quenstral-flash: no receiver: the receiver's driver has no \\\\.\\${device} and "
           "nothing serves ${served}")
  string(CONCAT said ${said})
  string(FIND "${err}" "${said}" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "${options}: expected a line starting\n  ${said}\ngot\n  ${err}")
  endif()
  string(REGEX MATCHALL "\n" lines "${err}")
  list(LENGTH lines count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${options}: expected one line, got ${count}:\n${err}")
  endif()
endforeach()
