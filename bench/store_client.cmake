# bench_store_client: what TavixConfigSet.dll's store settings (its client
# of environment.dll, src/envstore) cost per call beside the raw store
# sequence (store_client_bench.cpp). It has a folder of its own, with
# TavixConfigSet.dll and environment.dll beside it; run it from there, e.g.
#   build/wine-run.sh build/bench/store_client/bench_store_client.exe
set(_store_client_bench_dir ${CMAKE_CURRENT_BINARY_DIR}/store_client)
add_executable(bench_store_client ${CMAKE_CURRENT_LIST_DIR}/store_client_bench.cpp)
target_link_libraries(bench_store_client PRIVATE TavixConfigSet::client environment)
set_target_properties(bench_store_client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${_store_client_bench_dir})

tcs_copy_runtime(bench_store_client ${_store_client_bench_dir} TavixConfigSet environment)
