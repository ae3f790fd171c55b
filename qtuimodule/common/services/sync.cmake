# The content synchronisation manager and its worker threads.
if(TARGET qtui_shell AND TARGET syncdir)
  add_library(qtui_sync STATIC
    ${CMAKE_CURRENT_LIST_DIR}/syncmanager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/syncmanager.h)
  target_include_directories(qtui_sync PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(qtui_sync PUBLIC Qt5::Core qtui_shell syncdir)

  # The synchroniser's own fixture server on 127.0.0.1 stands in for the file servers.
  set(sync_fixture ${CMAKE_SOURCE_DIR}/syncdir/tests)
  add_executable(tst_syncmanager ${CMAKE_CURRENT_LIST_DIR}/tests/tst_syncmanager.cpp
                 ${sync_fixture}/fixtureserver.cpp)
  target_include_directories(tst_syncmanager PRIVATE ${sync_fixture})
  target_link_libraries(tst_syncmanager PRIVATE qtui_sync tfw_testsupport Qt5::Test)
  corventa_add_test(tst_syncmanager TIMEOUT 180)
endif()
