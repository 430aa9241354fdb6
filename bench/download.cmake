# The download queue against curl and aria2c fetching the same large file from nginx.
add_executable(bench_download ${CMAKE_CURRENT_SOURCE_DIR}/download_bench.cpp
                              ${CMAKE_CURRENT_SOURCE_DIR}/support/nginx_source.cpp)
target_include_directories(bench_download PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(bench_download PRIVATE agent::download agent::file-reader OpenSSL::Crypto fmt::fmt)
set_property(GLOBAL APPEND PROPERTY AGENT_BENCHMARKS bench_download)
