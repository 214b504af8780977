# inkband_version.h for the programs' --version: INKBAND_VERSION, the
# version that the top-level CMakeLists.txt gives in project(inkband VERSION).
# Every target defined after the include sees the header.
#
# Included by the top-level CMakeLists.txt, and by tools/CMakeLists.txt when
# the tools are built on their own; the version is then read from the
# top-level file, so it is written in one place only.
if(DEFINED inkband_VERSION)
  set(INKBAND_VERSION ${inkband_VERSION})
else()
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../CMakeLists.txt inkband_project_line
    REGEX "^project\\(inkband VERSION [0-9.]+")
  string(REGEX MATCH "[0-9]+(\\.[0-9]+)*" INKBAND_VERSION "${inkband_project_line}")
  if(NOT INKBAND_VERSION)
    message(FATAL_ERROR "no project(inkband VERSION ...) in ${CMAKE_CURRENT_LIST_DIR}/../CMakeLists.txt")
  endif()
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/inkband_version.h.in
  ${CMAKE_BINARY_DIR}/generated/inkband_version.h @ONLY)
include_directories(${CMAKE_BINARY_DIR}/generated)
