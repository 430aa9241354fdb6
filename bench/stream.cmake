# The agent's stream route as the built program serves it to a playback session that its window
# opened, against nginx serving the same file, both fetched by the same light clients (a hundred
# connections at once by the range client) with the same requests.
# The window harness comes with the end-to-end tests (added after this folder).
if(AGENT_TESTS AND TARGET Vantelo)
  add_executable(bench_stream ${CMAKE_CURRENT_SOURCE_DIR}/stream_bench.cpp)
  target_link_libraries(bench_stream PRIVATE bench_support agent::test-running-agent e2e_window_probe agent::url
                        agent::test-bundle agent::build-settings CURL::libcurl fmt::fmt)
  target_compile_definitions(bench_stream PRIVATE AGENT_EXECUTABLE="$<TARGET_FILE:Vantelo>"
                             WINDOW_HARNESS="$<TARGET_FILE:e2e_window_harness>")
  add_dependencies(bench_stream Vantelo e2e_window_harness)
  set_property(GLOBAL APPEND PROPERTY AGENT_BENCHMARKS bench_stream)
endif()
