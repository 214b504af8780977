# Installing the programs: inkband and jobrun in bin/, the CUPS filter in
# CUPS's server-bin filter directory, and their manual pages. Each program
# finds libinkband through an RPATH relative to where it is installed, so the
# installed tree works under any prefix.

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
  endif()
  if(TARGET rastertoinkband)
    inkband_install_program(rastertoinkband ${INKBAND_FILTER_DIR} ${INKBAND_FULL_FILTER_DIR})
    install(FILES ${PROJECT_SOURCE_DIR}/man/rastertoinkband.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
  endif()
endfunction()
inkband_install_tools()
