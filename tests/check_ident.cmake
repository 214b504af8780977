# Shared by the library-file checks of both platforms: the built file carries
# each of the expected identification strings (zero-terminated).
function(check_ident file expected)
  file(STRINGS "${file}" carried REGEX "^HALCYONS_")
  foreach(wanted IN LISTS expected)
    if(NOT wanted IN_LIST carried)
      message(FATAL_ERROR "${file} does not carry \"${wanted}\" (found: ${carried})")
    endif()
  endforeach()
  message(STATUS "${file} carries ${expected}")
endfunction()
