# The print subcommand (print_command.cpp) drives libinkband through inkprint,
# which exists where the library and libcups are built (not in a build of the
# tools alone, nor for Windows).
if(TARGET inkprint)
  target_link_libraries(inkband_tool PRIVATE inkprint)
  target_compile_definitions(inkband_tool PRIVATE INKBAND_HAVE_PRINT)
endif()
