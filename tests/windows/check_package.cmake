# Makes the Windows package from the build tree with cpack and checks it:
#
#   cmake -DCPACK=cpack -DCONFIG=BUILD/CPackConfig.cmake -DWORK=DIR
#         -DNAME=inkband-VERSION-win64 "-DEXPECTED=bin/inkband.dll;..."
#         "-DEMULATOR=..." -P check_package.cmake
#
# The ZIP (made in WORK, away from the build's own package) must hold each
# EXPECTED file under its top directory NAME/, and jobrun.exe unpacked from
# it must run its built-in job with the DLL beside it (through EMULATOR,
# Wine, when given).
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/unpacked")
execute_process(COMMAND "${CPACK}" -G ZIP --config "${CONFIG}" -B "${WORK}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
set(zip "${WORK}/${NAME}.zip")
if(NOT status EQUAL 0 OR NOT EXISTS "${zip}")
  message(FATAL_ERROR "cpack did not make ${zip} (exit ${status}):\n${output}${errors}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${zip}"
  RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot list ${zip}: ${errors}")
endif()
string(REPLACE "\n" ";" entries "${listing}")
set(missing)
foreach(file IN LISTS EXPECTED)
  if(NOT "${NAME}/${file}" IN_LIST entries)
    list(APPEND missing "${file}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "${zip} lacks ${missing}; it holds:\n${listing}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${zip}"
  WORKING_DIRECTORY "${WORK}/unpacked" RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${zip}: ${errors}")
endif()
set(stream "${WORK}/example.prn")
execute_process(COMMAND ${EMULATOR} "${WORK}/unpacked/${NAME}/bin/jobrun.exe" -o "${stream}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the unpacked jobrun.exe failed (exit ${status}):\n${output}${errors}")
endif()
file(SIZE "${stream}" bytes)
if(bytes EQUAL 0)
  message(FATAL_ERROR "the unpacked jobrun.exe wrote an empty stream")
endif()
message(STATUS "${zip} holds what it must:\n${listing}and its jobrun.exe wrote ${bytes} bytes")
