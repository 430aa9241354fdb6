agent_fuzzer(records ${CMAKE_CURRENT_SOURCE_DIR}/records.cpp DEPS agent::service-records)
