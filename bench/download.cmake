# The download queue against curl and aria2c fetching the same large file from nginx.
add_executable(bench_download ${CMAKE_CURRENT_SOURCE_DIR}/download_bench.cpp)
target_link_libraries(bench_download PRIVATE bench_support agent::download agent::file-reader OpenSSL::Crypto fmt::fmt)
set_property(GLOBAL APPEND PROPERTY AGENT_BENCHMARKS bench_download)
