# The shell's non-window services: resource handler (directories, files, settings, result
# sessions and history, test list), dictionary and application log.
set(foundation_dir ${CMAKE_CURRENT_LIST_DIR})
if(NOT TARGET tfw OR NOT TARGET rz_cl OR NOT TARGET qtui_resources)
  message(STATUS "qtui_shell: tfw, rz_cl or the built-in resources are missing; skipped")
  return()
endif()

add_library(qtui_shell STATIC
  ${foundation_dir}/dictionary.cpp ${foundation_dir}/dictionary.h
  ${foundation_dir}/drivercache.cpp ${foundation_dir}/drivercache.h
  ${foundation_dir}/fatalsignal.cpp ${foundation_dir}/fatalsignal.h
  ${foundation_dir}/heldfile.cpp ${foundation_dir}/heldfile.h
  ${foundation_dir}/logger.cpp ${foundation_dir}/logger.h
  ${foundation_dir}/stepfailure.h
  ${foundation_dir}/resourcehandler.cpp ${foundation_dir}/resourcehandler.h
  ${foundation_dir}/runjournal.cpp ${foundation_dir}/runjournal.h
  ${foundation_dir}/sessionorder.cpp ${foundation_dir}/sessionorder.h
  ${foundation_dir}/treeremoval.cpp ${foundation_dir}/treeremoval.h
  ${foundation_dir}/picturefile.cpp ${foundation_dir}/picturefile.h)
target_include_directories(qtui_shell PUBLIC ${foundation_dir})
target_link_libraries(qtui_shell PUBLIC
  Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Xml ng tfw rz_cl qtui_resources platform_files)
if(TARGET tfw_host)
  target_link_libraries(qtui_shell PUBLIC tfw_host)
  target_compile_definitions(qtui_shell PRIVATE CORVENTA_HAVE_TFW_HOST)
endif()

find_library(zlib_library NAMES libz.so.1 z)
string(REPLACE ";" "," picture_list "${CORVENTA_PICTURE_FILES}")
# Tests: one QtTest executable per area, with a private HOME from the test runner.
foreach(t dictionary logger resourcehandler resourcehandler_sessions resourcehandler_testlist builtinresources
    treeremoval picturefile)
  if(EXISTS ${foundation_dir}/tests/tst_${t}.cpp)
    add_executable(tst_${t} ${foundation_dir}/tests/tst_${t}.cpp)
    target_link_libraries(tst_${t} PRIVATE qtui_shell Qt5::Test)
    # The header-only helpers of the UI tests (a small tmpfs).
    target_include_directories(tst_${t} PRIVATE ${foundation_dir}/../testsupport)
    target_compile_definitions(tst_${t} PRIVATE
      SHELL_TEST_DATA="${foundation_dir}/tests/data"
      CA_BUNDLE="/etc/ssl/certs/ca-certificates.crt"
      RESOURCES_DIR="${foundation_dir}/../resources"
      PICTURE_FILES="${picture_list}"
      ZLIB_LIBRARY="${zlib_library}")
    corventa_add_test(tst_${t} TIMEOUT 120)
  endif()
endforeach()
# Session folder and log file names under a locale that writes digits of its own.
if(TARGET tst_resourcehandler_sessions)
  corventa_add_test(tst_resourcehandler_sessions_fa_IR TIMEOUT 120
    COMMAND $<TARGET_FILE:tst_resourcehandler_sessions> sessionNamesAreInAsciiDigits
    ENVIRONMENT LC_ALL=fa_IR.UTF-8)
endif()
if(TARGET tst_logger)
  corventa_add_test(tst_logger_fa_IR TIMEOUT 120
    COMMAND $<TARGET_FILE:tst_logger> fileNameAndLineFormat
    ENVIRONMENT LC_ALL=fa_IR.UTF-8)
endif()
