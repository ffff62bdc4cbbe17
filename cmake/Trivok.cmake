# Shared build helpers.
#
#   trivok_warnings(target)            -Wall -Wextra (and -Werror with TRIVOK_WERROR) on one of our targets
#   trivok_add_library(name SOURCES ... [LIBS ...])
#   trivok_add_program(name SOURCES ... [LIBS ...])
#   trivok_add_test(name SOURCES ... [LIBS ...])   GoogleTest binary registered with ctest
#
# Libraries take the repository root as include root ("scan/ScanFile.h"); the platform
# layer adds platform/include ("platform/fsroot.h").
# Tests get TRIVOK_SOURCE_DIR and TRIVOK_BINARY_DIR; their fixtures live under each folder's
# tests/fixtures, reached through TRIVOK_SOURCE_DIR.

function(trivok_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # GCC 12 reports false -Wrestrict hits inside std::string at -O2 (GCC bug 105329).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(TRIVOK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(trivok_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} ${A_LIBS})
  trivok_warnings(${name})
endfunction()

function(trivok_add_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  trivok_warnings(${name})
endfunction()

function(trivok_add_test name)
  # SERIAL: the binary's tests run while no other test runs.
  cmake_parse_arguments(A "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  set(serial)
  if(A_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    TRIVOK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TRIVOK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  trivok_warnings(${name})
  # The slowest test takes 40-60 s under the sanitizers on a loaded machine; a hung one fails
  # at 240 s.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 240 ${serial})
endfunction()
