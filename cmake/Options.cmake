# Sanitizers, warnings and the flags the whole tree shares.
set(QUORVEL_SANITIZE "" CACHE STRING "Comma-separated sanitizers (address,undefined or thread)")
option(QUORVEL_WERROR "Treat warnings as errors" OFF)
option(QUORVEL_BENCH "Build the benchmarks" ON)

# Several work trees of the tree share one compiler cache where ccache is
# installed (scripts/setup installs it).
find_program(QUORVEL_CCACHE ccache)
if(QUORVEL_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${QUORVEL_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QUORVEL_CCACHE})
endif()

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
                    -Wno-missing-field-initializers)
# GCC 12 reports maybe-uninitialized falsely inside the standard library
# (std::regex, std::function) once sanitizers and optimisation meet.
# It also reports restrict overlaps falsely inside std::string's
# concatenation at -O3 (Release).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-maybe-uninitialized $<$<CONFIG:Release>:-Wno-restrict>)
endif()
if(QUORVEL_WERROR)
  add_compile_options(-Werror)
endif()

# Hardware faults are turned into exceptions thrown from the signal handler.
add_compile_options(-fnon-call-exceptions)

if(QUORVEL_SANITIZE)
  add_compile_options(-fsanitize=${QUORVEL_SANITIZE} -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${QUORVEL_SANITIZE})
endif()

# Exceptions record __FILE__; keep it relative to the tree so no build
# machine's path ends up in a binary or an error report. A compiler cache
# with a base directory hands the compiler paths relative to the build
# directory instead, so that form is mapped too.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
file(RELATIVE_PATH QUORVEL_SOURCE_FROM_BUILD ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
string(REGEX REPLACE "/$" "" QUORVEL_SOURCE_FROM_BUILD "${QUORVEL_SOURCE_FROM_BUILD}")
if(QUORVEL_SOURCE_FROM_BUILD)
  add_compile_options(-fmacro-prefix-map=${QUORVEL_SOURCE_FROM_BUILD}/=)
endif()
# The cache leaves prefix maps out of its key: this definition keeps our
# objects apart from those built without the relative map.
add_compile_definitions(QUORVEL_FILE_NAMES_RELATIVE_TO_TREE=1)
