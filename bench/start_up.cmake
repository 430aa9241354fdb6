# The built agent's start-up to its first /hello answer with libraries of growing size, against
# nginx's start on the same known port.
if(TARGET Vantelo)
  add_executable(bench_start_up ${CMAKE_CURRENT_SOURCE_DIR}/start_up_bench.cpp)
  target_link_libraries(bench_start_up PRIVATE bench_support agent::test-running-agent agent::content
                                               agent::db-util SQLiteCpp fmt::fmt)
  target_compile_definitions(bench_start_up PRIVATE AGENT_EXECUTABLE="$<TARGET_FILE:Vantelo>")
  add_dependencies(bench_start_up Vantelo)
  set_property(GLOBAL APPEND PROPERTY AGENT_BENCHMARKS bench_start_up)
endif()
