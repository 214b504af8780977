# Checks of the built inkband.dll, read with the MinGW objdump:
#
#   cmake -DDLL=inkband.dll -DOBJDUMP=x86_64-w64-mingw32-objdump
#         -DCHECK=exports|imports|ident|stack -DEXPECTED="name;name;..." -P check_dll.cmake
#
#   exports  the export table holds exactly the EXPECTED names, undecorated
#   imports  every imported DLL is a Windows system DLL (no MinGW runtime DLL)
#   ident    the file carries each EXPECTED string (zero-terminated)
#   stack    the code is built with stack protection: __stack_chk_fail, which
#            is linked in only when protected code calls it, is present
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../check_ident.cmake)

if(NOT EXISTS "${DLL}")
  message(FATAL_ERROR "no such file: ${DLL}")
endif()

if(CHECK STREQUAL "ident")
  check_ident("${DLL}" "${EXPECTED}")
  return()
endif()

if(CHECK STREQUAL "stack")
  set(dump_option -t)
else()
  set(dump_option -p)
endif()
execute_process(COMMAND "${OBJDUMP}" ${dump_option} "${DLL}"
  OUTPUT_VARIABLE dump RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} ${dump_option} ${DLL} failed: ${errors}")
endif()
if(CHECK STREQUAL "stack")
  if(NOT dump MATCHES "[ \t]__stack_chk_fail\n")
    message(FATAL_ERROR "${DLL} has no __stack_chk_fail: built without -fstack-protector-strong?")
  endif()
  message(STATUS "${DLL} is built with stack protection")
  return()
endif()
string(REPLACE "\n" ";" lines "${dump}")

if(CHECK STREQUAL "exports")
  # The names follow "[Ordinal/Name Pointer] Table" as "\t[   0] Name" lines.
  set(exported)
  set(in_table FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
      set(in_table TRUE)
    elseif(in_table AND line MATCHES "^\t\\[ *[0-9]+\\] (.+)$")
      list(APPEND exported "${CMAKE_MATCH_1}")
    elseif(in_table)
      set(in_table FALSE)
    endif()
  endforeach()
  list(SORT exported)
  set(wanted ${EXPECTED})
  list(SORT wanted)
  if(NOT exported STREQUAL wanted)
    message(FATAL_ERROR "export table of ${DLL}:\n  found    ${exported}\n  expected ${wanted}")
  endif()
  list(LENGTH exported count)
  message(STATUS "${DLL} exports exactly the ${count} names")
elseif(CHECK STREQUAL "imports")
  # Windows' own libraries only: the MinGW runtime (libgcc_s, libstdc++,
  # libwinpthread, libssp) must be linked in, not imported.
  set(system_dlls kernel32.dll msvcrt.dll advapi32.dll ntdll.dll user32.dll
    ucrtbase.dll bcrypt.dll)
  set(imported)
  set(foreign)
  foreach(line IN LISTS lines)
    if(line MATCHES "^\tDLL Name: (.+)$")
      set(name "${CMAKE_MATCH_1}")
      list(APPEND imported "${name}")
      string(TOLOWER "${name}" lower)
      if(NOT lower IN_LIST system_dlls AND NOT lower MATCHES "^api-ms-win-.*\\.dll$")
        list(APPEND foreign "${name}")
      endif()
    endif()
  endforeach()
  if(NOT imported)
    message(FATAL_ERROR "${DLL}: no import table found in the objdump output")
  endif()
  if(foreign)
    message(FATAL_ERROR "${DLL} imports non-system DLLs: ${foreign} (all imports: ${imported})")
  endif()
  message(STATUS "${DLL} imports only system DLLs: ${imported}")
else()
  message(FATAL_ERROR "unknown CHECK '${CHECK}' (exports, imports, ident or stack)")
endif()
