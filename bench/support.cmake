# What the benchmarks share: nginx as the peer's source, fair rounds on split cores, wrk's runs,
# a light client of many range requests.
add_library(bench_support STATIC ${CMAKE_CURRENT_SOURCE_DIR}/support/nginx_source.cpp
                                 ${CMAKE_CURRENT_SOURCE_DIR}/support/fair_run.cpp
                                 ${CMAKE_CURRENT_SOURCE_DIR}/support/process_memory.cpp
                                 ${CMAKE_CURRENT_SOURCE_DIR}/support/wrk.cpp
                                 ${CMAKE_CURRENT_SOURCE_DIR}/support/range_load.cpp
                                 ${CMAKE_CURRENT_SOURCE_DIR}/support/process_cpu.cpp)
target_include_directories(bench_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(bench_support PUBLIC fmt::fmt PRIVATE agent::test-remote-host)
