# Checks of the built libinkband.so:
#
#   cmake -DLIBRARY=libinkband.so -DNM=nm -DCHECK=exports|ident|stack
#         -DEXPECTED="name;name;..." -P check_so.cmake
#
#   exports  the dynamic symbol table defines exactly the EXPECTED names
#   ident    the file carries each EXPECTED string (zero-terminated)
#   stack    the code is built with stack protection: it calls the C
#            library's __stack_chk_fail
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../check_ident.cmake)

if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "no such file: ${LIBRARY}")
endif()

if(CHECK STREQUAL "ident")
  check_ident("${LIBRARY}" "${EXPECTED}")
elseif(CHECK STREQUAL "exports")
  execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE table RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} -D --defined-only ${LIBRARY} failed: ${errors}")
  endif()
  # Lines read "ADDRESS TYPE NAME"; only code and data symbols count (the
  # linker's own absolute symbols, if any, are type A).
  string(REPLACE "\n" ";" lines "${table}")
  set(exported)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]+ [^A] ([^ ]+)$")
      list(APPEND exported "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(SORT exported)
  set(wanted ${EXPECTED})
  list(SORT wanted)
  if(NOT exported STREQUAL wanted)
    message(FATAL_ERROR "dynamic symbols of ${LIBRARY}:\n  found    ${exported}\n  expected ${wanted}")
  endif()
  list(LENGTH exported count)
  message(STATUS "${LIBRARY} exports exactly the ${count} names")
elseif(CHECK STREQUAL "stack")
  execute_process(COMMAND "${NM}" -D --undefined-only "${LIBRARY}"
    OUTPUT_VARIABLE table RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} -D --undefined-only ${LIBRARY} failed: ${errors}")
  endif()
  if(NOT table MATCHES "U __stack_chk_fail(@|\n)")
    message(FATAL_ERROR "${LIBRARY} does not call __stack_chk_fail: built without -fstack-protector-strong?")
  endif()
  message(STATUS "${LIBRARY} is built with stack protection")
else()
  message(FATAL_ERROR "unknown CHECK '${CHECK}' (exports, ident or stack)")
endif()
