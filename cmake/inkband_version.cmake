# inkband_version.h for the programs' --version: INKBAND_VERSION, the
# version that the top-level CMakeLists.txt gives in project(inkband VERSION),
# so that it is written in one place only. Included by the top-level
# CMakeLists.txt; every target defined after the include sees the header.
set(INKBAND_VERSION ${inkband_VERSION})
configure_file(${CMAKE_CURRENT_LIST_DIR}/inkband_version.h.in
  ${CMAKE_BINARY_DIR}/generated/inkband_version.h @ONLY)
include_directories(${CMAKE_BINARY_DIR}/generated)
