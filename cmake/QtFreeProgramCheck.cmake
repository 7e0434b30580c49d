# cmake -D PROGRAMS=<files> -P QtFreeProgramCheck.cmake: fails when one of
# the programs needs a Qt library, directly or through another library.
find_program(LDD ldd REQUIRED)
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${LDD} ${program} OUTPUT_VARIABLE needed RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "ldd failed for ${program}")
  endif()
  if(needed MATCHES "libQt[0-9][A-Za-z]*\\.so")
    message(FATAL_ERROR "${program} needs ${CMAKE_MATCH_0}")
  endif()
  message(STATUS "${program}: no Qt")
endforeach()
