agent_fuzzer(router_path ${CMAKE_CURRENT_SOURCE_DIR}/router_path.cpp DEPS agent::http-server agent_asio)
