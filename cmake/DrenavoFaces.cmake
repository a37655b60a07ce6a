# Every folder under src/ is a layer, and a file names a project header by its folder:
# `#include "run/Session.h"`. No target gets src/ itself as an include directory. Instead each
# library has a face: a directory in the build tree, faces/<target>/<folder>/, holding a link to
# each header of that target and nothing else. The face is the target's only include directory
# (PUBLIC), so `#include "run/Session.h"` resolves only in a target that links `run`, itself or
# through a PUBLIC link of a library it links. A folder's README says what it may use; its
# CMakeLists links those PRIVATE, and PUBLIC only where one of its own headers includes the
# other's. Including a folder the target does not link then fails to compile.
#
#   drenavo_face(<target> [PART] [HEADERS <header>...] [INSIDE <header>...])
#
# The folder's main library gets every header of the folder that no other library of the
# folder owns, also the ones added later (the folder is looked through again at each build).
# A folder's second library (comport_core beside comport, serlynx_core beside serlynx) is a PART: it
# owns the headers of its own sources (Collector.cpp owns Collector.h) and the HEADERS named.
# INSIDE headers are the target's own business: only its own sources see them (a second face,
# faces/<target>.inside/, PRIVATE), so what they include need not be linked PUBLIC.

set(DRENAVO_FACES_DIR ${CMAKE_BINARY_DIR}/faces)
# Made anew at each configuration, so that no face of a target renamed or removed stays behind.
file(REMOVE_RECURSE ${DRENAVO_FACES_DIR})

function(drenavo_face target)
  cmake_parse_arguments(F "PART" "" "HEADERS;INSIDE" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set_property(GLOBAL APPEND PROPERTY DRENAVO_LAYER_TARGETS ${target})
  set_property(GLOBAL PROPERTY DRENAVO_LAYER_FOLDER_${target} ${folder})
  get_property(claimed DIRECTORY PROPERTY DRENAVO_FACE_CLAIMED)
  get_target_property(sources ${target} SOURCES)
  if(NOT sources)
    set(sources "")
  endif()
  set(owned ${F_HEADERS})
  if(F_INSIDE)
    list(APPEND claimed ${F_INSIDE})
    set_property(DIRECTORY PROPERTY DRENAVO_FACE_CLAIMED ${claimed})
    _drenavo_face_links(${DRENAVO_FACES_DIR}/${target}.inside ${folder} "${F_INSIDE}")
    target_include_directories(${target} PRIVATE ${DRENAVO_FACES_DIR}/${target}.inside)
  endif()
  foreach(source ${sources})
    get_filename_component(stem ${source} NAME_WE)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${stem}.h AND NOT ${stem}.h IN_LIST F_INSIDE)
      list(APPEND owned ${stem}.h)
    endif()
  endforeach()
  if(NOT F_PART)
    # The folder's main library: deferred so that the folder's other libraries claim theirs first.
    cmake_language(EVAL CODE "
      cmake_language(DEFER CALL _drenavo_face_rest [[${target}]] [[${folder}]] [[${owned}]])")
  else()
    list(APPEND claimed ${owned})
    set_property(DIRECTORY PROPERTY DRENAVO_FACE_CLAIMED ${claimed})
    _drenavo_face_make(${target} ${folder} "${owned}")
  endif()
endfunction()

# The libraries of the layers and what each links, written to layers.txt in the build tree at the
# end of the configuration (one line a library: target, folder, the layers' libraries it links)
# for the check that the layers point down (tests/layers).
function(_drenavo_layers_write)
  get_property(targets GLOBAL PROPERTY DRENAVO_LAYER_TARGETS)
  set(text "")
  foreach(target ${targets})
    get_property(folder GLOBAL PROPERTY DRENAVO_LAYER_FOLDER_${target})
    get_target_property(type ${target} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    set(deps "")
    foreach(link ${links} ${interface})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link IN_LIST targets AND NOT link IN_LIST deps)
        list(APPEND deps ${link})
      endif()
    endforeach()
    list(JOIN deps " " deps)
    string(APPEND text "${target} ${folder} ${deps}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/layers.txt "${text}")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _drenavo_layers_write)

function(_drenavo_face_rest target folder owned)
  file(GLOB all RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  get_property(claimed DIRECTORY PROPERTY DRENAVO_FACE_CLAIMED)
  list(APPEND all ${owned})
  list(REMOVE_DUPLICATES all)
  if(claimed)
    list(REMOVE_ITEM all ${claimed})
  endif()
  _drenavo_face_make(${target} ${folder} "${all}")
endfunction()

function(_drenavo_face_make target folder headers)
  _drenavo_face_links(${DRENAVO_FACES_DIR}/${target} ${folder} "${headers}")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${DRENAVO_FACES_DIR}/${target})
  else()
    target_include_directories(${target} PUBLIC ${DRENAVO_FACES_DIR}/${target})
  endif()
endfunction()

function(_drenavo_face_links face folder headers)
  file(REMOVE_RECURSE ${face})
  file(MAKE_DIRECTORY ${face}/${folder})
  foreach(header ${headers})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${face}/${folder}/${header} SYMBOLIC)
  endforeach()
endfunction()
