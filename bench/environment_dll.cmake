# bench_environment_dll: figures for environment.dll itself, called
# directly (environment_dll_bench.cpp). Run it under Wine from its folder,
# e.g. build/wine-run.sh bench_environment_dll.exe
add_executable(bench_environment_dll ${CMAKE_CURRENT_LIST_DIR}/environment_dll_bench.cpp)
target_link_libraries(bench_environment_dll PRIVATE environment advapi32)

# The program loads environment.dll from its own folder.
tcs_copy_runtime(bench_environment_dll ${CMAKE_CURRENT_BINARY_DIR} environment)
