# The comparison database: a local SQLite file of other devices' results.
if(TARGET qtui_shell)
  add_library(qtui_database STATIC
    ${CMAKE_CURRENT_LIST_DIR}/databasemanager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/databasemanager.h
    ${CMAKE_CURRENT_LIST_DIR}/databaseloaderthread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/databaseloaderthread.h)
  target_include_directories(qtui_database PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(qtui_database PUBLIC Qt5::Core Qt5::Sql Qt5::Xml qtui_shell)

  add_executable(tst_databasemanager ${CMAKE_CURRENT_LIST_DIR}/tests/tst_databasemanager.cpp)
  target_link_libraries(tst_databasemanager PRIVATE qtui_database tfw_testsupport Qt5::Test)
  target_compile_definitions(tst_databasemanager PRIVATE
    CORVENTA_RESULTS_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/tests/data")
  corventa_add_test(tst_databasemanager)
endif()
