agent_fuzzer(cert_bundle ${CMAKE_CURRENT_SOURCE_DIR}/cert_bundle.cpp DEPS agent::cert agent::fake-cert-host)
