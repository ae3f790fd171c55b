# The run guard with its platform helpers, the message boxes, the licence and privacy dialog,
# and the common widgets of the pages.
if(NOT TARGET qtui_shell)
  message(STATUS "qtui_widgets: the shell foundation is not available yet; skipped")
  return()
endif()

set(widgets_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(qtui_widgets STATIC
  ${widgets_dir}/testmode.cpp ${widgets_dir}/testmode.h
  ${widgets_dir}/batterystatus.cpp ${widgets_dir}/batterystatus.h
  ${widgets_dir}/isonline.cpp ${widgets_dir}/isonline.h
  ${widgets_dir}/messagebox.cpp ${widgets_dir}/messagebox.h
  ${widgets_dir}/euladialog.cpp ${widgets_dir}/euladialog.h
  ${widgets_dir}/scrollwidget.cpp ${widgets_dir}/scrollwidget.h
  ${widgets_dir}/selectablewidget.cpp ${widgets_dir}/selectablewidget.h
  ${widgets_dir}/selectablescrollwidget.cpp ${widgets_dir}/selectablescrollwidget.h
  ${widgets_dir}/pushbutton.cpp ${widgets_dir}/pushbutton.h
  ${widgets_dir}/descriptionwidget.cpp ${widgets_dir}/descriptionwidget.h
  ${widgets_dir}/elidedtext.cpp ${widgets_dir}/elidedtext.h
  ${widgets_dir}/ownkeypress.h
  ${widgets_dir}/builtinpicture.cpp ${widgets_dir}/builtinpicture.h
  ${widgets_dir}/scrollablepanel.cpp ${widgets_dir}/scrollablepanel.h)
target_include_directories(qtui_widgets PUBLIC ${widgets_dir})
target_link_libraries(qtui_widgets PUBLIC
  qtui_shell Qt5::Widgets
  platform_power platform_screensaver platform_console platform_battery platform_online)

# Tests: one QtTest executable per class under test. The test support folder is added after
# this one, so its target is looked for by name only.
if(TARGET qtui_resources AND EXISTS ${widgets_dir}/../testsupport/CMakeLists.txt)
  foreach(t runguard messagebox euladialog scrollwidget pushbutton descriptionwidget)
    add_executable(tst_${t} ${widgets_dir}/tests/tst_${t}.cpp)
    target_link_libraries(tst_${t} PRIVATE qtui_widgets qtui_resources qtui_testsupport Qt5::Test)
    target_compile_definitions(tst_${t} PRIVATE
      WIDGETS_TEST_DATA="${widgets_dir}/tests/data"
      BATTERY_FIXTURES="$<TARGET_PROPERTY:platform_battery,SOURCE_DIR>/tests/data")
    corventa_add_test(tst_${t} TIMEOUT 120)
  endforeach()
  # The run guard's display time-outs talk to an X server of the test that has DPMS.
  target_sources(tst_runguard PRIVATE ${widgets_dir}/tests/dpmsxserver.cpp ${widgets_dir}/tests/dpmsxserver.h)
  # The run guard once more with the system's layers on an X server.
  corventa_add_test(tst_runguard_display DISPLAY TIMEOUT 120
    COMMAND $<TARGET_FILE:tst_runguard> systemLayersOnTheXServer)
endif()
