# The print subcommand (print_command.cpp) drives libinkband through inkprint,
# which exists where the library and libcups are built (not in a build of the
# tools alone, nor for Windows).
if(TARGET inkprint)
  # Its previews are drawn while the job prints (preview/, which the tests
  # use too).
  add_library(inkband_job_preview STATIC ${CMAKE_CURRENT_LIST_DIR}/preview/job_preview.cpp)
  target_include_directories(inkband_job_preview PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(inkband_job_preview PUBLIC inkprint inkstream_render)
  target_link_libraries(inkband_tool PRIVATE inkprint inkband_job_preview)
  target_compile_definitions(inkband_tool PRIVATE INKBAND_HAVE_PRINT)
endif()
