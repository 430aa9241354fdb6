agent_fuzzer(subtitle_convert ${CMAKE_CURRENT_SOURCE_DIR}/subtitle_convert.cpp DEPS agent::subtitle)
