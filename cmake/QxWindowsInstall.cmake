# Installation on Windows and its two packages: CPack's NSIS generator makes
# quenstral-setup-VERSION.exe (the programs under Program Files, "Quenstral Firmware Upgrade" in
# the Start menu, an uninstaller), the ZIP generator quenstral-VERSION-portable.zip with the
# same files to run from any folder. `cpack` in the build tree makes both.
foreach(program quenstral-upgrade quenstral-flash quenstral-pkg quenstral-receiver-emulator)
  if(TARGET ${program})
    # Copied byte for byte: no strip may cut the package appended to quenstral-upgrade.exe.
    install(PROGRAMS $<TARGET_FILE:${program}> DESTINATION bin)
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/windows.md
        DESTINATION doc)

set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_NAME quenstral)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quenstral)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "firmware upgrade utility for the Quenstral receiver and its remote control")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Quenstral)
# Its uninstall entry: HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quenstral.
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Quenstral)
set(CPACK_PACKAGE_FILE_NAME quenstral-setup-${PROJECT_VERSION})
set(CPACK_PACKAGE_EXECUTABLES quenstral-upgrade "Quenstral Firmware Upgrade")
set(CPACK_STRIP_FILES OFF)
set(QX_PROGRAM_ICON ${PROJECT_SOURCE_DIR}/wizard/resources/program_icon.ico)
set(CPACK_NSIS_DISPLAY_NAME "Quenstral Firmware Upgrade")
# Also the Start menu folder's name, which holds the wizard's entry and the uninstaller.
set(CPACK_NSIS_PACKAGE_NAME "Quenstral Firmware Upgrade")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MUI_ICON ${QX_PROGRAM_ICON})
set(CPACK_NSIS_MUI_UNIICON ${QX_PROGRAM_ICON})
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\quenstral-upgrade.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 64-bit installer, like the programs it installs (NSIS's amd64 stubs): it needs no 32-bit
# Windows layer to run, under Wine's wine64 too.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
# The zip's own name and top folder, set as CPack runs each generator.
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack-windows.cmake.in
               ${PROJECT_BINARY_DIR}/cpack-windows.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack-windows.cmake)
include(CPack)
