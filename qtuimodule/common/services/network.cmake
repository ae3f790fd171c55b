# The queue of requests to the benchmark service.
if(TARGET qtui_shell)
  add_library(qtui_network STATIC
    ${CMAKE_CURRENT_LIST_DIR}/networkmanager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/networkmanager.h
    ${CMAKE_CURRENT_LIST_DIR}/networkservices.cpp
    ${CMAKE_CURRENT_LIST_DIR}/networkservices.h
    ${CMAKE_CURRENT_LIST_DIR}/networkthread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/networkthread.h)
  target_include_directories(qtui_network PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(qtui_network PUBLIC Qt5::Core qtui_shell ulmora)

  add_executable(tst_networkmanager ${CMAKE_CURRENT_LIST_DIR}/tests/tst_networkmanager.cpp)
  target_link_libraries(tst_networkmanager PRIVATE qtui_network tfw_testsupport tfw_threadsendfirst Qt5::Test)
  corventa_add_test(tst_networkmanager)
endif()
