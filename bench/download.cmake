# The download road (the built agent's POST /download to Completed) and the download queue alone,
# against curl and aria2c fetching the same large file from nginx.
if(TARGET Vantelo)
  add_executable(bench_download ${CMAKE_CURRENT_SOURCE_DIR}/download_bench.cpp)
  target_link_libraries(bench_download PRIVATE bench_support agent::download agent::file-reader
                                               agent::test-running-agent CURL::libcurl OpenSSL::Crypto fmt::fmt)
  target_compile_definitions(bench_download PRIVATE AGENT_EXECUTABLE="$<TARGET_FILE:Vantelo>")
  add_dependencies(bench_download Vantelo)
  set_property(GLOBAL APPEND PROPERTY AGENT_BENCHMARKS bench_download)
endif()
