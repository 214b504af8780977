# The halftoner's blue-noise screen, made at build time (a few tenths of a
# second) rather than kept as a table in the tree: builds the maker as
# MAKER from print/halftone/make_blue_noise.cpp and sets OUT_VAR to the
# generated source, for the library that halftones to list.
function(inkprint_blue_noise MAKER OUT_VAR)
  add_executable(${MAKER} ${PROJECT_SOURCE_DIR}/print/halftone/make_blue_noise.cpp)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/generated/blue_noise.cpp)
  add_custom_command(OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
    COMMAND ${MAKER} 128 ${source}
    DEPENDS ${MAKER}
    COMMENT "Making the halftoner's blue-noise screen")
  set(${OUT_VAR} ${source} PARENT_SCOPE)
endfunction()
