# Run by `cmake --install` (and cpack): installs the systemd user unit and the filled udev rule
# for the prefix of this install, which `--prefix` may set apart from the configured one. Set
# by the caller: QX_UNIT_IN, QX_UNIT_OUT, QX_UNIT_DIR (empty: by the prefix), QX_BINDIR,
# QX_DOCDIR, QX_DATADIR (relative to the prefix or absolute) and QX_RULE (empty: none).

# A directory relative to the prefix, or as it is when absolute.
function(qx_under_prefix dir out)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

# systemd --user reads units from PREFIX/lib/systemd/user for /usr and /usr/local only; for
# any other prefix (~/.local) from $XDG_DATA_HOME/systemd/user and the XDG_DATA_DIRS, that is
# PREFIX/share/systemd/user.
set(system_prefix FALSE)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  set(system_prefix TRUE)
endif()
if(QX_UNIT_DIR)
  qx_under_prefix("${QX_UNIT_DIR}" unit_dir)
elseif(system_prefix)
  set(unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/user")
else()
  qx_under_prefix("${QX_DATADIR}/systemd/user" unit_dir)
endif()

qx_under_prefix("${QX_BINDIR}/quenstral-usb-bridge" QX_BRIDGE_BINARY)
qx_under_prefix("${QX_DOCDIR}/usb-bridge.md" QX_BRIDGE_DOC)
configure_file("${QX_UNIT_IN}" "${QX_UNIT_OUT}" @ONLY)
file(INSTALL "${QX_UNIT_OUT}" DESTINATION "${unit_dir}")

# udev reads /usr/lib/udev/rules.d and /usr/local/lib/udev/rules.d; under another prefix the
# filled rule waits beside the template for its one-line step into /etc/udev/rules.d.
if(QX_RULE)
  if(system_prefix)
    set(rule_dir "${CMAKE_INSTALL_PREFIX}/lib/udev/rules.d")
  else()
    qx_under_prefix("${QX_DATADIR}/quenstral-usb-bridge" rule_dir)
    message(STATUS "The udev rule is ready in ${rule_dir}; udev reads it once copied: "
                   "sudo install -m 644 ${rule_dir}/70-quenstral-receiver.rules /etc/udev/rules.d/")
  endif()
  file(INSTALL "${QX_RULE}" DESTINATION "${rule_dir}")
endif()
