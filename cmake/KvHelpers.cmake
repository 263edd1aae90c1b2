# kv_add_subdirs(<folder>...): adds each folder that has a CMakeLists.txt, so a layer joins the build
# by getting one.
function(kv_add_subdirs)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# kv_add_gtest(<name> SOURCES ... LIBS ...): a GoogleTest program registered with CTest.
# Tests find the shared fixtures through KV_SHARED_DIR and their own through KV_TEST_FIXTURES.
function(kv_add_gtest name)
  cmake_parse_arguments(ARG "QT_GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/offscreen_env.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KV_SHARED_DIR="${KV_SHARED_DIR}"
    KV_TEST_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
    KV_BUILD_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KV_SHARED_DIR=${KV_SHARED_DIR}")
endfunction()

# kv_add_qtest(<name> SOURCES ... LIBS ...): a QTest program (one CTest test per program).
function(kv_add_qtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
  target_compile_definitions(${name} PRIVATE
    KV_SHARED_DIR="${KV_SHARED_DIR}"
    KV_TEST_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
    KV_BUILD_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KV_SHARED_DIR=${KV_SHARED_DIR}")
endfunction()

# kv_add_bench(<name> SOURCES ... LIBS ...): a Google Benchmark program; built, never run by the tests.
function(kv_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
