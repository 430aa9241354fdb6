# Values of the build that the operator supplies (host names, keys), turned into one generated
# header, target agent::build-settings (#include "build_settings/build_settings.hpp"). The
# defaults are harmless placeholders for development builds; tests override them at run time.
# Nothing secret is committed: a new setting is one cache variable here and one constant in
# cmake/build_settings.hpp.in (the local certificate's key and IV, the update key and hosts go
# there too).
set(AGENT_SERVICE_API_KEY "" CACHE STRING "Service API key")
# The CDN-fronted API host, then the product API host (one name serves as both).
set(AGENT_SERVICE_API_HOSTS "api.service.invalid" CACHE STRING "Comma-separated candidate API hosts")

string(REPLACE "," ";" agent_api_hosts "${AGENT_SERVICE_API_HOSTS}")
if(NOT agent_api_hosts)
  set(agent_api_hosts "api.service.invalid")
endif()
list(GET agent_api_hosts 0 AGENT_SERVICE_API_CDN_HOST)
list(GET agent_api_hosts -1 AGENT_SERVICE_API_PRODUCT_HOST)

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in
               ${CMAKE_BINARY_DIR}/generated/build_settings/build_settings.hpp @ONLY)
add_library(agent_build_settings INTERFACE)
target_include_directories(agent_build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
add_library(agent::build-settings ALIAS agent_build_settings)
