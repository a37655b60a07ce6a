# DRENAVO_SANITIZE=address,undefined (any list -fsanitize= takes) builds our own targets with
# the sanitizers; libraries we link but do not build (Qt, QCustomPlot, SQLCipher, libmosquitto,
# libpq) stay as they are. scripts/sanitize.sh configures such a build in build-sanitize/.
#
# Include this before the first add_subdirectory(), and call drenavo_sanitize_executables() after
# the last one.
set(DRENAVO_SANITIZE "" CACHE STRING
  "Sanitizers for our own targets, as -fsanitize= takes them (e.g. address,undefined); empty: none")

if(DRENAVO_SANITIZE)
  add_compile_options(-fsanitize=${DRENAVO_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${DRENAVO_SANITIZE})
  string(REPLACE "," ";" _drenavo_sanitizers "${DRENAVO_SANITIZE}")
  if("undefined" IN_LIST _drenavo_sanitizers)
    # An undefined-behaviour report ends the process, so that a test cannot pass over it.
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  unset(_drenavo_sanitizers)
endif()

function(_drenavo_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _drenavo_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Every executable carries the runtimes' default options, so that a program started with a
# cleared environment (the install tests use env -i) runs under the same rules as the rest.
function(drenavo_sanitize_executables)
  if(NOT DRENAVO_SANITIZE)
    return()
  endif()
  # The suppression files are named by their place in the source tree.
  set(DRENAVO_SANITIZE_DIR ${PROJECT_SOURCE_DIR}/cmake/sanitize)
  set(options ${CMAKE_BINARY_DIR}/sanitize/DefaultOptions.cpp)
  configure_file(${DRENAVO_SANITIZE_DIR}/DefaultOptions.cpp.in ${options} @ONLY)
  _drenavo_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${options})
    endif()
  endforeach()
endfunction()
