agent_fuzzer(json_reader ${CMAKE_CURRENT_SOURCE_DIR}/json_reader.cpp DEPS agent::json)
