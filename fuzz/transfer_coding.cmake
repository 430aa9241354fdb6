agent_fuzzer(transfer_coding ${CMAKE_CURRENT_SOURCE_DIR}/transfer_coding.cpp DEPS agent::http-server)
