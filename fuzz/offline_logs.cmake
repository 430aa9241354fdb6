agent_fuzzer(offline_logs ${CMAKE_CURRENT_SOURCE_DIR}/offline_logs.cpp DEPS agent::playback)
