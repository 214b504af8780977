# Runs PROGRAM --version (PROGRAM is a list: an emulator, if any, then the
# program) and checks that it exits with 0 and prints exactly one line,
# "NAME VERSION".
#
#   cmake "-DPROGRAM=..." -DNAME=jobrun -DVERSION=1.0.0 -P check_version.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${PROGRAM} --version
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
# Windows programs end their lines with CR LF.
string(REPLACE "\r\n" "\n" output "${output}")
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${NAME} --version: exit status ${status}\n${output}${errors}")
endif()
if(NOT output STREQUAL "${NAME} ${VERSION}\n")
  message(FATAL_ERROR "${NAME} --version printed\n'${output}'\nexpected\n'${NAME} ${VERSION}'")
endif()
message(STATUS "${output}")
