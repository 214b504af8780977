# The package for Windows driver developers, made in the cross build: a ZIP
# (cpack, or `cmake --build build-win64 --target package`) holding
#
#   bin/inkband.dll, bin/jobrun.exe, include/inkband/output.h,
#   lib/inkband.lib (import library for Microsoft's linker), lib/inkband.def,
#   lib/libinkband.dll.a (import library for MinGW) and the CMake package
#   files, and README.txt.
#
# Included by the top-level CMakeLists.txt, in the cross build only, after
# the library and jobrun are defined.

# inkband.lib, made from the .def file with MinGW's dlltool: an import library
# as Microsoft's linker expects it (the MinGW linker reads it too), naming
# the DLL and its ten exports by their plain names.
if(NOT CMAKE_DLLTOOL)
  find_program(CMAKE_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
endif()
set(INKBAND_MSVC_IMPORT_LIBRARY ${CMAKE_BINARY_DIR}/inkband.lib)
add_custom_command(OUTPUT ${INKBAND_MSVC_IMPORT_LIBRARY}
  COMMAND ${CMAKE_DLLTOOL} --machine i386:x86-64
          --input-def ${PROJECT_SOURCE_DIR}/src/platform/inkband.def
          --dllname $<TARGET_FILE_NAME:inkband>
          --temp-prefix inkband --output-lib inkband.lib
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/inkband.def
  COMMENT "Making the import library inkband.lib from inkband.def"
  VERBATIM)
add_custom_target(inkband_msvc_import_library ALL DEPENDS ${INKBAND_MSVC_IMPORT_LIBRARY})

# What the package adds to the library's own install rules.
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
  ${CMAKE_BINARY_DIR}/packaging/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${INKBAND_MSVC_IMPORT_LIBRARY} ${PROJECT_SOURCE_DIR}/src/platform/inkband.def
  DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS jobrun RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/packaging/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME inkband)
set(CPACK_PACKAGE_VENDOR inkband)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "inkband, the output stage of an ink-jet printer driver, for 64-bit Windows")
# (CPack overwrites CPACK_PACKAGE_FILE_NAME with the source package's name.)
set(INKBAND_WINDOWS_PACKAGE_NAME inkband-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_FILE_NAME ${INKBAND_WINDOWS_PACKAGE_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The DLL and jobrun.exe without their debugging information (DWARF, of no
# use to Windows debuggers).
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
