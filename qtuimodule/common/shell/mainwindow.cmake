# The main window: it builds every page and wires them to each other and to the managers.
set(mainwindow_dir ${CMAKE_CURRENT_LIST_DIR})
set(mainwindow_needs qtui_widgets qtui_network qtui_database qtui_benchmark qtui_results qtui_info qtui_options)
foreach(t ${mainwindow_needs})
  if(NOT TARGET ${t})
    message(STATUS "qtui_mainwindow: ${t} is missing; skipped")
    return()
  endif()
endforeach()

add_library(qtui_mainwindow STATIC
  ${mainwindow_dir}/mainwindow.cpp ${mainwindow_dir}/mainwindow.h
  ${mainwindow_dir}/restartexitcode.h)
target_include_directories(qtui_mainwindow PUBLIC ${mainwindow_dir})
target_link_libraries(qtui_mainwindow PUBLIC ${mainwindow_needs} Qt5::Widgets)

if(TARGET qtui_testsupport AND EXISTS ${mainwindow_dir}/tests/tst_mainwindow.cpp)
  add_executable(tst_mainwindow ${mainwindow_dir}/tests/tst_mainwindow.cpp)
  target_link_libraries(tst_mainwindow PRIVATE qtui_mainwindow qtui_testsupport Qt5::Test)
  corventa_add_test(tst_mainwindow TIMEOUT 120)
  # A window larger than a real screen's room.
  corventa_add_test(tst_mainwindow_display DISPLAY TIMEOUT 120
    COMMAND $<TARGET_FILE:tst_mainwindow> windowsLargerThanTheirRoomStartAtItsEdge)
  # The high-density style sheets, on a screen scaled by two.
  corventa_add_test(tst_mainwindow_retina TIMEOUT 120
    COMMAND $<TARGET_FILE:tst_mainwindow> buttonStyleSheetsFollowThePixelRatio
    ENVIRONMENT QT_SCALE_FACTOR=2)
endif()

# The keyboard during a run: keys sent through the X server to the real main window while the
# fixture plug-ins run, on an X server of its own so that no other test's window takes the focus.
if(TARGET qtui_testsupport AND TARGET tfwfix_run AND EXISTS ${mainwindow_dir}/tests/tst_runkeys.cpp)
  find_package(X11 REQUIRED)
  set(runkeys_benchmark_tests ${mainwindow_dir}/../benchmark/tests)
  add_executable(tst_runkeys ${mainwindow_dir}/tests/tst_runkeys.cpp ${runkeys_benchmark_tests}/runharness.cpp
    ${runkeys_benchmark_tests}/runharness.h ${CMAKE_SOURCE_DIR}/tests/e2e/driver/xinput.cpp)
  target_include_directories(tst_runkeys PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e/driver)
  target_link_libraries(tst_runkeys PRIVATE qtui_mainwindow qtui_testsupport tfw_threadsendfirst Qt5::Test
    X11::X11 X11::Xtst ${CMAKE_DL_LIBS})
  target_compile_definitions(tst_runkeys PRIVATE
    BENCHMARK_TEST_DATA="${runkeys_benchmark_tests}/data"
    RUN_FIXTURES="$<TARGET_FILE_DIR:tfwfix_run>"
    TFW_FIXTURES="$<TARGET_FILE_DIR:tfwfix_tests>")
  add_dependencies(tst_runkeys tfwfix_run tfwfix_tests)
  corventa_add_test(tst_runkeys OWN_DISPLAY TIMEOUT 300)
endif()

# A change of the screen's mode during a run, on an X server of the test's own whose screen can
# change its mode (Xorg with the dummy driver) under a window manager.
if(TARGET qtui_testsupport AND TARGET tfwfix_run AND EXISTS ${mainwindow_dir}/tests/tst_screenchange.cpp)
  find_package(X11 REQUIRED)
  set(screenchange_benchmark_tests ${mainwindow_dir}/../benchmark/tests)
  add_executable(tst_screenchange ${mainwindow_dir}/tests/tst_screenchange.cpp
    ${screenchange_benchmark_tests}/runharness.cpp ${screenchange_benchmark_tests}/runharness.h)
  target_link_libraries(tst_screenchange PRIVATE qtui_mainwindow qtui_testsupport tfw_threadsendfirst Qt5::Test
    X11::X11 ${CMAKE_DL_LIBS})
  target_compile_definitions(tst_screenchange PRIVATE
    BENCHMARK_TEST_DATA="${screenchange_benchmark_tests}/data"
    RUN_FIXTURES="$<TARGET_FILE_DIR:tfwfix_run>"
    TFW_FIXTURES="$<TARGET_FILE_DIR:tfwfix_tests>")
  add_dependencies(tst_screenchange tfwfix_run tfwfix_tests)
  corventa_add_test(tst_screenchange TIMEOUT 180)
endif()
