agent_fuzzer(stream_query ${CMAKE_CURRENT_SOURCE_DIR}/stream_query.cpp DEPS agent::agent-backend)
