# The Results and Compare tabs.
if(TARGET qtui_widgets AND TARGET qtui_database AND TARGET tfw_host)
  set(pages_dir ${CMAKE_CURRENT_LIST_DIR})
  # The compare page's bar rows and duel rows.
  add_library(qtui_comparerows STATIC
    ${pages_dir}/scoretext.h
    ${pages_dir}/comparewidget.cpp ${pages_dir}/comparewidget.h
    ${pages_dir}/duelwidget.cpp ${pages_dir}/duelwidget.h)
  target_include_directories(qtui_comparerows PUBLIC ${pages_dir})
  target_link_libraries(qtui_comparerows PUBLIC qtui_widgets Qt5::Widgets)

  add_library(qtui_results STATIC
    ${pages_dir}/bestconfigs.h
    ${pages_dir}/resultspage.cpp ${pages_dir}/resultspage.h
    ${pages_dir}/resultshistoryitemwidget.cpp ${pages_dir}/resultshistoryitemwidget.h
    ${pages_dir}/batterydiagram.cpp ${pages_dir}/batterydiagram.h
    ${pages_dir}/comparepage.cpp ${pages_dir}/comparepage.h)
  target_include_directories(qtui_results PUBLIC ${pages_dir})
  target_link_libraries(qtui_results PUBLIC qtui_widgets qtui_database tfw_host Qt5::Widgets)
  # The test rows and group headers of both tabs, and the compare page's own rows.
  target_link_libraries(qtui_results PUBLIC qtui_comparerows qtui_rows Qt5::Sql)

  if(EXISTS ${pages_dir}/tests/tst_resultspage.cpp)
    add_executable(tst_resultspage ${pages_dir}/tests/tst_resultspage.cpp)
    target_link_libraries(tst_resultspage PRIVATE qtui_results qtui_resources qtui_testsupport Qt5::Test)
    target_compile_definitions(tst_resultspage PRIVATE RESULTS_TEST_DATA="${pages_dir}/tests/data")
    corventa_add_test(tst_resultspage TIMEOUT 120)
    # Dates with the month names of the locale, numbers always with a point.
    corventa_add_test(tst_resultspage_de TIMEOUT 120 COMMAND $<TARGET_FILE:tst_resultspage>
      ENVIRONMENT LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8)
  endif()
  # The Results tab's own widgets, and the diagram once more where numbers are written with a
  # comma and once on a screen scaled by two.
  if(TARGET qtui_resources)
    foreach(t resultshistoryitemwidget batterydiagram)
      add_executable(tst_${t} ${pages_dir}/tests/tst_${t}.cpp)
      target_link_libraries(tst_${t} PRIVATE qtui_results qtui_resources Qt5::Test)
      corventa_add_test(tst_${t} TIMEOUT 120)
    endforeach()
    corventa_add_test(tst_batterydiagram_de TIMEOUT 120 COMMAND $<TARGET_FILE:tst_batterydiagram>
      ENVIRONMENT LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8)
    corventa_add_test(tst_batterydiagram_retina TIMEOUT 120 COMMAND $<TARGET_FILE:tst_batterydiagram>
      ENVIRONMENT QT_SCALE_FACTOR=2)
  endif()

  if(TARGET qtui_resources)
    add_executable(tst_comparewidget ${pages_dir}/tests/tst_comparewidget.cpp)
    target_link_libraries(tst_comparewidget PRIVATE qtui_comparerows qtui_resources qtui_testsupport Qt5::Test)
    corventa_add_test(tst_comparewidget TIMEOUT 120)

    add_executable(tst_comparepage ${pages_dir}/tests/tst_comparepage.cpp)
    target_link_libraries(tst_comparepage PRIVATE qtui_results qtui_resources qtui_testsupport Qt5::Test)
    target_compile_definitions(tst_comparepage PRIVATE
      CORVENTA_COMPARE_TEST_DATA="${pages_dir}/tests/data")
    corventa_add_test(tst_comparepage TIMEOUT 120)
  endif()
else()
  message(STATUS "qtui_results: widgets, database or test host missing; skipped")
endif()
