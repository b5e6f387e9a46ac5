# graphview_library_headers(TARGET [HEADER...]): makes TARGET's headers, and only those, what
# `#include "FOLDER/HEADER"` finds for TARGET and for whatever links it, FOLDER being the
# folder they are in. Each library gets an include folder of its own in the build, holding
# links to its headers (all of the folder's by default), so that a file that includes the
# header of a library its target does not link fails to compile: the build keeps the
# layering the README states.
function(graphview_library_headers target)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(headers ${ARGN})
  if(NOT headers)
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header ${headers})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${folder}/${header} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root}) # headers alone
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
