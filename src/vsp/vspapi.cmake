# libquorvel_vspapi.so: the driver client's exported functions for other
# programs, with the C header quorvel_vspapi.h. The library holds the whole
# core archive, so it is the one copy of the platform layer in a process:
# a program that uses it links it instead of quorvel_core, never both.
include(GNUInstallDirs)

file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/vspapi_library.cpp
     CONTENT "// The library is the core archive, whole.\n")
add_library(quorvel_vspapi SHARED ${CMAKE_CURRENT_BINARY_DIR}/vspapi_library.cpp)
target_link_libraries(quorvel_vspapi PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,quorvel_core>")
# Programs of this tree include the core's headers (and the C header as
# "vsp/quorvel_vspapi.h"); installed programs include <quorvel_vspapi.h>.
target_include_directories(quorvel_vspapi INTERFACE
                           $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
                           $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/vsp>
                           $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}>
                           $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(quorvel_vspapi PROPERTIES VERSION ${PROJECT_VERSION}
                      SOVERSION ${PROJECT_VERSION_MAJOR})

install(TARGETS quorvel_vspapi LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/vsp/quorvel_vspapi.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
