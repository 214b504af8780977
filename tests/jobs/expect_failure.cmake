# Runs PROGRAM (a list: an emulator, if any, then the program) with
# ARGUMENTS and checks that it ends with exit status STATUS and that its
# standard error matches the regular expression MESSAGE.
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${PROGRAM} ${ARGUMENTS}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status STREQUAL STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}\nstderr: ${errors}")
endif()
if(NOT errors MATCHES "${MESSAGE}")
  message(FATAL_ERROR "message does not match '${MESSAGE}':\n${errors}")
endif()
message(STATUS "exit ${status}: ${errors}")
