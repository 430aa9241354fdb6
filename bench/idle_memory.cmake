# The agent running as the backend alone, idle: resident memory and threads against an idle nginx,
# and where the agent's resident pages are.
if(TARGET Vantelo)
  add_executable(bench_idle_memory ${CMAKE_CURRENT_SOURCE_DIR}/idle_memory_bench.cpp)
  target_link_libraries(bench_idle_memory PRIVATE bench_support agent::test-running-agent fmt::fmt)
  target_compile_definitions(bench_idle_memory PRIVATE AGENT_EXECUTABLE="$<TARGET_FILE:Vantelo>")
  add_dependencies(bench_idle_memory Vantelo)
  set_property(GLOBAL APPEND PROPERTY AGENT_BENCHMARKS bench_idle_memory)
endif()
