# Project-wide build settings and the test registration helper.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra)

if(CORVENTA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

set(CORVENTA_RUN_TEST ${CMAKE_CURRENT_LIST_DIR}/../scripts/run-test.sh)

# corventa_add_test(<name> [DISPLAY] [OWN_DISPLAY] [LIB] [COMMAND <cmd> <args...>]
#                   [ENVIRONMENT <k=v>...] [TIMEOUT <seconds>] [LABELS <label>...])
# Registers a test that runs with a private HOME, XDG folders and TMPDIR. DISPLAY tests get an X
# server (the suite's Xvfb, or the runner's own when none is given); OWN_DISPLAY tests always get
# one of their own, so the windows of tests running beside them cannot take their keyboard focus; all others
# run with the offscreen Qt platform and no DISPLAY. LIB marks the tests of the plain libraries, which the sanitizer
# build runs. Without COMMAND the test runs the target of the same name.
function(corventa_add_test name)
  cmake_parse_arguments(T "DISPLAY;OWN_DISPLAY;LIB" "TIMEOUT" "COMMAND;ENVIRONMENT;LABELS" ${ARGN})
  if(NOT T_COMMAND)
    set(T_COMMAND $<TARGET_FILE:${name}>)
  endif()
  set(mode --offscreen)
  set(labels ${T_LABELS})
  if(T_DISPLAY)
    set(mode --display)
    list(APPEND labels display)
  endif()
  if(T_OWN_DISPLAY)
    set(mode --own-display)
    list(APPEND labels display)
  endif()
  if(T_LIB)
    list(APPEND labels lib)
  endif()
  add_test(NAME ${name} COMMAND bash ${CORVENTA_RUN_TEST} ${mode} -- ${T_COMMAND})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
  if(T_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()
