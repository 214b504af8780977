# Installing the programs: inkband, jobrun and inkband-printer-app in bin/,
# the CUPS filter in CUPS's server-bin filter directory, their manual pages,
# and what runs the printer application as a system service. Each program
# finds libinkband through an RPATH relative to where it is installed, so the
# installed tree works under any prefix (a distribution package, which puts
# the library where the loader looks, turns that off with
# -DCMAKE_SKIP_INSTALL_RPATH=ON).

# CUPS looks for filters only in its own server-bin directory.
if(NOT DEFINED INKBAND_CUPS_SERVERBIN)
  find_program(INKBAND_CUPS_CONFIG cups-config)
  set(serverbin /usr/lib/cups)
  if(INKBAND_CUPS_CONFIG)
    execute_process(COMMAND ${INKBAND_CUPS_CONFIG} --serverbin
      OUTPUT_VARIABLE serverbin OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  set(INKBAND_CUPS_SERVERBIN ${serverbin} CACHE PATH
    "CUPS server-bin directory: the filter goes into its filter/ (relative paths are under the prefix)")
endif()
if(IS_ABSOLUTE "${INKBAND_CUPS_SERVERBIN}")
  set(INKBAND_FILTER_DIR ${INKBAND_CUPS_SERVERBIN}/filter)
  set(INKBAND_FULL_FILTER_DIR ${INKBAND_FILTER_DIR})
else()
  set(INKBAND_FILTER_DIR ${INKBAND_CUPS_SERVERBIN}/filter)
  set(INKBAND_FULL_FILTER_DIR ${CMAKE_INSTALL_PREFIX}/${INKBAND_FILTER_DIR})
endif()

# $ORIGIN followed by the way from a program's directory to the library's.
function(inkband_install_program target destination full_destination)
  file(RELATIVE_PATH to_lib ${full_destination} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "\$ORIGIN/${to_lib}")
  install(TARGETS ${target} RUNTIME DESTINATION ${destination})
endfunction()

# The targets are made in tools/, which is added before this file.
function(inkband_install_tools)
  if(TARGET inkband_tool)
    inkband_install_program(inkband_tool ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_FULL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/man/inkband.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  if(TARGET jobrun)
    inkband_install_program(jobrun ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_FULL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/man/jobrun.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  if(TARGET rastertoinkband)
    inkband_install_program(rastertoinkband ${INKBAND_FILTER_DIR} ${INKBAND_FULL_FILTER_DIR})
    install(FILES ${PROJECT_SOURCE_DIR}/man/rastertoinkband.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
  endif()
  # tools/printer-app installs the program; its RPATH is set here.
  if(TARGET inkband-printer-app)
    file(RELATIVE_PATH to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(inkband-printer-app PROPERTIES INSTALL_RPATH "\$ORIGIN/${to_lib}")
    install(FILES ${PROJECT_SOURCE_DIR}/man/inkband-printer-app.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
    inkband_install_service()
  endif()
endfunction()

# The printer application's system service: the systemd unit, its system
# user (sysusers.d), its spool directory (tmpfiles.d), the udev rule that
# gives the group lp the USB printers, its PAM service and the file its
# options are set in. Relative directories are under the prefix; a Debian
# package gives systemd's and udev's own (/lib/systemd/system, /lib/udev/rules.d).
set(INKBAND_SYSTEMD_UNIT_DIR lib/systemd/system CACHE PATH "where the systemd unit goes")
set(INKBAND_SYSUSERS_DIR lib/sysusers.d CACHE PATH "where the sysusers.d file goes")
set(INKBAND_TMPFILES_DIR lib/tmpfiles.d CACHE PATH "where the tmpfiles.d file goes")
set(INKBAND_UDEV_RULES_DIR lib/udev/rules.d CACHE PATH "where the udev rule goes")
function(inkband_install_service)
  set(linux ${PROJECT_SOURCE_DIR}/packaging/linux)
  set(INKBAND_FULL_SYSCONFDIR ${CMAKE_INSTALL_FULL_SYSCONFDIR})
  configure_file(${linux}/inkband-printer-app.service.in
    ${PROJECT_BINARY_DIR}/packaging/inkband-printer-app.service @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/inkband-printer-app.service
    DESTINATION ${INKBAND_SYSTEMD_UNIT_DIR})
  install(FILES ${linux}/inkband-printer-app.sysusers DESTINATION ${INKBAND_SYSUSERS_DIR}
    RENAME inkband-printer-app.conf)
  install(FILES ${linux}/inkband-printer-app.tmpfiles DESTINATION ${INKBAND_TMPFILES_DIR}
    RENAME inkband-printer-app.conf)
  install(FILES ${linux}/70-inkband-printer-app.rules DESTINATION ${INKBAND_UDEV_RULES_DIR})
  install(FILES ${linux}/inkband-printer-app.pam DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/pam.d
    RENAME inkband-printer-app)
  install(FILES ${linux}/inkband-printer-app.default DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/default
    RENAME inkband-printer-app)
endfunction()
inkband_install_tools()
