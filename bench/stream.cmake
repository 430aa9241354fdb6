# The agent's stream route against nginx serving the same 1 GiB file, both fetched by libcurl
# with the same Range requests.
add_executable(bench_stream ${CMAKE_CURRENT_SOURCE_DIR}/stream_bench.cpp)
target_link_libraries(bench_stream PRIVATE bench_support agent::agent-backend agent::playback CURL::libcurl fmt::fmt)
set_property(GLOBAL APPEND PROPERTY AGENT_BENCHMARKS bench_stream)
