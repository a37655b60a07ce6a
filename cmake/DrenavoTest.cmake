# drenavo_test(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT <seconds>])
# A QtTest executable run by CTest without a display and with a time limit, so that an
# unanswered modal box fails the test instead of hanging it.
function(drenavo_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DRENAVO_SETTINGS=${CMAKE_BINARY_DIR}/tests/${name}.conf")
endfunction()
