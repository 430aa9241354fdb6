# Subtitle conversion against ffmpeg on generated SubRip and SAMI files.
add_executable(bench_subtitle ${CMAKE_CURRENT_SOURCE_DIR}/subtitle_bench.cpp)
target_link_libraries(bench_subtitle PRIVATE agent::subtitle fmt::fmt)
set_property(GLOBAL APPEND PROPERTY AGENT_BENCHMARKS bench_subtitle)
