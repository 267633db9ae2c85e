# Installation and the Debian package. Included at the end of the top-level CMakeLists.txt,
# once every program's target exists: each is installed only when this build has it.
if(WIN32)
  include(QxWindowsInstall)
  return()
endif()
include(GNUInstallDirs)
add_subdirectory(${PROJECT_SOURCE_DIR}/packaging ${PROJECT_BINARY_DIR}/packaging)

# The wizard is copied byte for byte: the package appended to it after the link must stay,
# so no RPATH edit and no strip (which install(TARGETS) may do) ever touches it.
if(TARGET quenstral-upgrade)
  install(PROGRAMS $<TARGET_FILE:quenstral-upgrade> DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/quenstral-upgrade.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(rendition ${QX_ICON_RENDITIONS})
    string(REPLACE "=" ";" fields ${rendition})
    list(GET fields 0 size)
    list(GET fields 1 png)
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

# quenstral-usb-bridge's own CMakeLists.txt installs it with its service and udev files.
foreach(program quenstral-flash quenstral-pkg quenstral-receiver-emulator)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

if(QX_MAN_PAGES)
  install(FILES ${QX_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# Where bash-completion looks for a command's completion, under any prefix (XDG_DATA_HOME for
# ~/.local).
foreach(program quenstral-flash quenstral-pkg)
  if(TARGET ${program})
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/completion/${program}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/examples/manifest.json
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB: one package, quenstral, whose dependencies dpkg-shlibdeps finds from the
# programs' shared libraries (Qt, zlib, libusb ...).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenstral)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quenstral)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "firmware upgrade utility for the Quenstral receiver and its remote control")
# The long description's lines; CPack puts the summary above them and indents each.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "quenstral-upgrade is a five-page wizard that installs new firmware into a
Quenstral receiver (set-top box) attached by USB and into its remote control;
quenstral-flash makes the same upgrade from a terminal. The package also
brings quenstral-receiver-emulator, a receiver in software for trying an
upgrade safely, quenstral-pkg for firmware packages, and quenstral-usb-bridge,
which serves a real receiver over libusb.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quenstral firmware team <firmware@quenstral.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripping would cut the package appended to quenstral-upgrade.
set(CPACK_STRIP_FILES OFF)
include(CPack)
