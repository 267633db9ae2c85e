# cmake -P: quenstral-pkg.exe (run by WINE_RUN) and the Linux quenstral-pkg must build the same
# bytes from MANIFEST, plain and packed, sign them alike with KEY (Ed25519 signatures are
# deterministic), and print the same inspect text and JSON of SHIPPED (the package the Windows
# tool built as UNSIGNED and signed with KEY at build time). Windows ends lines with CR LF, so
# its output is compared with each CR LF read as LF.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# run(OUT TOOL args...): the tool's stdout in OUT; any failure ends the test with its stderr.
function(run out)
  if(ARGV1 STREQUAL "windows")
    set(command ${WINE_RUN} ${WINDOWS_PKG})
  else()
    set(command ${LINUX_PKG})
  endif()
  list(SUBLIST ARGN 1 -1 arguments)
  execute_process(COMMAND ${command} ${arguments} RESULT_VARIABLE status OUTPUT_VARIABLE text
                  ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGV1} quenstral-pkg ${arguments}: exit ${status}: ${error}")
  endif()
  string(REPLACE "\r\n" "\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Built by each tool: the plain package and the packed one.
foreach(form plain packed)
  set(flag)
  if(form STREQUAL "packed")
    set(flag --packed)
  endif()
  foreach(tool windows linux)
    run(ignored ${tool} build ${MANIFEST} -o ${WORK}/${tool}-${form}.pkg ${flag})
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/windows-${form}.pkg
                          ${WORK}/linux-${form}.pkg RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "the ${form} packages of ${MANIFEST} differ: "
                        "${WORK}/windows-${form}.pkg and ${WORK}/linux-${form}.pkg")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${UNSIGNED} ${WORK}/linux-plain.pkg
                RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "${UNSIGNED}, built at build time, differs from the Linux tool's package")
endif()

# The Linux tool reads a private key only when its mode is 0600; Wine shows the key the Windows
# tool made (for its user alone, by its DACL) with other mode bits, so it signs with a copy.
file(COPY_FILE ${KEY} ${WORK}/linux.key)
file(CHMOD ${WORK}/linux.key PERMISSIONS OWNER_READ OWNER_WRITE)
run(ignored linux sign ${WORK}/linux-plain.pkg --key ${WORK}/linux.key -o ${WORK}/linux-signed.pkg)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SHIPPED} ${WORK}/linux-signed.pkg
                RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "${SHIPPED}, signed at build time by the Windows tool, differs from the "
                      "Linux tool's signing of the same package: ${WORK}/linux-signed.pkg")
endif()

# What each inspect prints of the shipped package.
foreach(mode text json)
  set(flag)
  if(mode STREQUAL "json")
    set(flag --json)
  endif()
  run(windows windows inspect ${SHIPPED} ${flag})
  run(linux linux inspect ${SHIPPED} ${flag})
  if(NOT windows STREQUAL linux)
    file(WRITE ${WORK}/windows-inspect-${mode}.txt "${windows}")
    file(WRITE ${WORK}/linux-inspect-${mode}.txt "${linux}")
    message(FATAL_ERROR "inspect (${mode}) differs: ${WORK}/windows-inspect-${mode}.txt and "
                        "${WORK}/linux-inspect-${mode}.txt")
  endif()
  if(linux STREQUAL "")
    message(FATAL_ERROR "inspect (${mode}) printed nothing")
  endif()
endforeach()
