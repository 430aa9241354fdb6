# The download queue against curl fetching the same large file from the same local fixture server.
add_executable(bench_download ${CMAKE_CURRENT_SOURCE_DIR}/download_bench.cpp)
target_link_libraries(bench_download PRIVATE agent::download agent::file-reader agent::test-http-server fmt::fmt)
set_property(GLOBAL APPEND PROPERTY AGENT_BENCHMARKS bench_download)
