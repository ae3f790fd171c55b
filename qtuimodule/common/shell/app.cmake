# The splash screen with the start-up chain, the application classes and the client program.
# Included last, once the main window and every manager exist.
set(app_dir ${CMAKE_CURRENT_LIST_DIR})
foreach(t qtui_mainwindow qtui_widgets qtui_network qtui_sync qtui_database)
  if(NOT TARGET ${t})
    message(STATUS "corventa: ${t} is not available yet; the client program is skipped")
    return()
  endif()
endforeach()

add_library(qtui_splashscreen STATIC
  ${app_dir}/splashscreen.cpp ${app_dir}/splashscreen.h
  ${app_dir}/../forms/splashscreen.ui)
target_include_directories(qtui_splashscreen PUBLIC ${app_dir})
target_link_libraries(qtui_splashscreen PUBLIC
  qtui_mainwindow qtui_widgets qtui_network qtui_sync qtui_database)

add_library(qtui_app STATIC
  ${app_dir}/desktopclient.cpp ${app_dir}/desktopclient.h
  ${app_dir}/corventacommunityclient.cpp ${app_dir}/corventacommunityclient.h)
target_link_libraries(qtui_app PUBLIC qtui_splashscreen rz_cl)

add_executable(corventa ${app_dir}/main.cpp)
target_link_libraries(corventa PRIVATE qtui_app)
set_target_properties(corventa PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

if(TARGET qtui_testsupport)
  foreach(t splashscreen desktopclient datatexts testicons)
    if(EXISTS ${app_dir}/tests/tst_${t}.cpp)
      add_executable(tst_${t} ${app_dir}/tests/tst_${t}.cpp)
      target_link_libraries(tst_${t} PRIVATE qtui_app qtui_testsupport Qt5::Test)
      corventa_add_test(tst_${t} TIMEOUT 180 ENVIRONMENT CORVENTA_FORCE_ONLINE=1)
    endif()
  endforeach()
endif()
