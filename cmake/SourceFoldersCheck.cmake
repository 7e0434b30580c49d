# cmake -D WORK=<dir> -P SourceFoldersCheck.cmake: configures small source
# trees with the check of SourceFolders.cmake and fails unless it stops
# exactly those whose sources no target builds. The targets are custom ones
# with sources, so no compiler is needed.
cmake_minimum_required(VERSION 3.25)
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH root)
set(failures)

# Writes files, a list of path;content pairs, into a fresh tree and
# configures it; sets result and output in the caller.
function(configure_tree name files)
  set(tree ${WORK}/${name})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/CMakeLists.txt
       "cmake_minimum_required(VERSION 3.25)\n"
       "project(${name} LANGUAGES NONE)\n"
       "include(${root}/cmake/SourceFolders.cmake)\n"
       "add_subdirectory(src)\n"
       "quorvel_check_source_folders()\n")
  while(files)
    list(POP_FRONT files path content)
    file(WRITE ${tree}/${path} "${content}\n")
  endwhile()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${tree}/build
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(result ${code} PARENT_SCOPE)
  set(output "${out}${err}" PARENT_SCOPE)
endfunction()

# expected: "ok", or the folders the check must name, none other.
function(expect name expected all_folders files)
  configure_tree(${name} "${files}")
  string(REPLACE "\n" " " flat "${output}")
  if(expected STREQUAL "ok")
    if(NOT result EQUAL 0)
      list(APPEND failures "${name}: stopped, but every source is built: ${flat}")
    endif()
  elseif(result EQUAL 0)
    list(APPEND failures "${name}: passed, but ${expected} is built by no target")
  else()
    foreach(folder IN LISTS all_folders)
      # "src/err" must not match within "src/err/gui".
      string(REGEX MATCH "${folder}[,. ]" named "${flat}")
      if(folder IN_LIST expected AND NOT named)
        list(APPEND failures "${name}: ${folder} not named: ${flat}")
      elseif(NOT folder IN_LIST expected AND named)
        list(APPEND failures "${name}: ${folder} named wrongly: ${flat}")
      endif()
    endforeach()
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

set(cpp "// a source file")
set(all src/core src/gdi src/afx src/err src/err/gui)

expect(listed ok "${all}"
       "src/CMakeLists.txt;add_custom_target(core SOURCES core/A.cpp core/B.cpp);src/core/A.cpp;${cpp};src/core/B.cpp;${cpp}")
expect(orphan_folder "src/gdi" "${all}"
       "src/CMakeLists.txt;add_custom_target(core SOURCES core/A.cpp);src/core/A.cpp;${cpp};src/gdi/G.cpp;${cpp}")
expect(one_file_left_out "src/core" "${all}"
       "src/CMakeLists.txt;add_custom_target(core SOURCES core/A.cpp);src/core/A.cpp;${cpp};src/core/B.cpp;${cpp}")
expect(taken_by_another_folder ok "${all}"
       "src/CMakeLists.txt;add_subdirectory(afx);src/afx/CMakeLists.txt;add_custom_target(gui SOURCES X.cpp \${PROJECT_SOURCE_DIR}/src/gdi/G.cpp);src/afx/X.cpp;${cpp};src/gdi/G.cpp;${cpp}")
expect(own_list_that_builds_nothing "src/afx" "${all}"
       "src/CMakeLists.txt;add_subdirectory(afx);src/afx/CMakeLists.txt;# nothing;src/afx/X.cpp;${cpp}")
expect(nested_folder "src/err/gui" "${all}"
       "src/CMakeLists.txt;add_custom_target(err SOURCES err/E.cpp);src/err/E.cpp;${cpp};src/err/gui/D.cpp;${cpp}")
expect(headers_only ok "${all}"
       "src/CMakeLists.txt;add_custom_target(core SOURCES core/A.cpp);src/core/A.cpp;${cpp};src/gdi/G.h;#pragma once")

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "source folder check: every case as expected")
