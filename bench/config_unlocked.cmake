# bench_config_unlocked: what sharing NetbarCfg.ini costs without the
# library's lock, through the bare profile functions (config_unlocked_bench.cpp).
# It runs the configuration tests' config_child.exe, so it comes with the tests.
# Its folder of its own, with the DLLs and config_child.exe beside it, is the
# library's host directory.
if(NOT TCS_BUILD_TESTS)
  return()
endif()
set(_config_unlocked_dir ${CMAKE_BINARY_DIR}/bench/config_unlocked)
add_executable(bench_config_unlocked ${CMAKE_CURRENT_LIST_DIR}/config_unlocked_bench.cpp)
target_link_libraries(bench_config_unlocked PRIVATE TavixConfigSet::client tcs_test_support)
target_include_directories(bench_config_unlocked PRIVATE ${PROJECT_SOURCE_DIR}/tests/config)
set_target_properties(bench_config_unlocked PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${_config_unlocked_dir})

tcs_copy_runtime(bench_config_unlocked ${_config_unlocked_dir} TavixConfigSet environment config_child)
