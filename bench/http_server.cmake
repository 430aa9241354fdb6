# The agent's plain HTTP server against nginx serving the same 13-byte greeting, both loaded by wrk.
if(TARGET Vantelo)
  add_executable(bench_http_server ${CMAKE_CURRENT_SOURCE_DIR}/http_server_bench.cpp)
  target_link_libraries(bench_http_server PRIVATE bench_support agent::test-running-agent agent::test-raw-client fmt::fmt)
  target_compile_definitions(bench_http_server PRIVATE AGENT_EXECUTABLE="$<TARGET_FILE:Vantelo>")
  add_dependencies(bench_http_server Vantelo)
  set_property(GLOBAL APPEND PROPERTY AGENT_BENCHMARKS bench_http_server)
endif()
