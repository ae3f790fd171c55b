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
