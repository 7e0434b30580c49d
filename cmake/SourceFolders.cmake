# Every source file under src/ is built by some target. A folder that is in
# no library list of src/CMakeLists.txt and brings no CMakeLists.txt of its
# own would otherwise build nothing, and no one would notice until its code
# was missed. quorvel_check_source_folders runs once every target exists
# (other folders' lists, such as the GUI library's, may take a folder's
# sources) and stops the configuration naming each such folder.

# Sets out to the absolute source files of every target defined in dir and
# the directories below it.
function(_quorvel_built_sources dir out)
  set(built)
  set(pending ${dir})
  while(pending)
    list(POP_FRONT pending current)
    get_property(subdirectories DIRECTORY ${current} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirectories})
    get_property(targets DIRECTORY ${current} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(sources ${target} SOURCES)
      if(NOT sources)
        continue()
      endif()
      get_target_property(source_dir ${target} SOURCE_DIR)
      foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<")
          continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE)
        list(APPEND built ${source})
      endforeach()
    endforeach()
  endwhile()
  set(${out} ${built} PARENT_SCOPE)
endfunction()

function(quorvel_check_source_folders)
  set(src ${PROJECT_SOURCE_DIR}/src)
  # CONFIGURE_DEPENDS: a file added later runs the check again at the next build.
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${src}/*.cpp)
  _quorvel_built_sources(${PROJECT_SOURCE_DIR} built)
  set(orphans)
  foreach(source IN LISTS sources)
    if(NOT source IN_LIST built)
      cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${src} OUTPUT_VARIABLE relative)
      cmake_path(GET relative PARENT_PATH folder)
      list(APPEND orphans src/${folder})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES orphans)
  if(orphans)
    list(JOIN orphans ", " folders)
    message(FATAL_ERROR
            "No target builds the sources of ${folders}. Add the folder to "
            "QUORVEL_CORE_DIRS in src/CMakeLists.txt (core library, no Qt) or give "
            "it a CMakeLists.txt of its own.")
  endif()
endfunction()
