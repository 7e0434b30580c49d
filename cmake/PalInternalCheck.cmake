# cmake -D ROOT=<source tree> -P PalInternalCheck.cmake: fails when code
# outside the platform layer (src/pal and its tests) includes one of its
# internal headers (src/pal/internal/).
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE files ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp
     ${ROOT}/bench/*.h ${ROOT}/bench/*.cpp)
set(offenders)
foreach(file IN LISTS files)
  cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${ROOT} OUTPUT_VARIABLE relative)
  if(relative MATCHES "^(src|tests)/pal/")
    continue()
  endif()
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]pal/internal/")
  if(includes)
    list(APPEND offenders ${relative})
  endif()
endforeach()
if(offenders)
  list(JOIN offenders ", " text)
  message(FATAL_ERROR "Internal headers of the platform layer included outside it: ${text}")
endif()
message(STATUS "no internal pal header is included outside src/pal")
