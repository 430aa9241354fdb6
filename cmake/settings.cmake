# Values of the build that the operator supplies (host names, keys), turned into one generated
# header, target agent::build-settings (#include "build_settings/build_settings.hpp"). The
# defaults are harmless placeholders for development builds; tests override them at run time.
# Nothing secret is committed: a new setting is one cache variable here and one constant in
# cmake/build_settings.hpp.in.
set(AGENT_SERVICE_API_KEY "" CACHE STRING "Service API key")
# The CDN-fronted API host, then the product API host (one name serves as both).
set(AGENT_SERVICE_API_HOSTS "api.service.invalid" CACHE STRING "Comma-separated candidate API hosts")

string(REPLACE "," ";" agent_api_hosts "${AGENT_SERVICE_API_HOSTS}")
if(NOT agent_api_hosts)
  set(agent_api_hosts "api.service.invalid")
endif()
list(GET agent_api_hosts 0 AGENT_SERVICE_API_CDN_HOST)
list(GET agent_api_hosts -1 AGENT_SERVICE_API_PRODUCT_HOST)

# Local certificate: the host name the bundle's certificate names (it resolves to the loopback
# address), the two hosts that publish the bundle, and the bundle's AES-256-CBC key (64 hex digits)
# and IV (32 hex digits). The key and IV are secrets: left empty here, no bundle decrypts and the
# HTTPS servers stay off; the plain HTTP server is unaffected.
set(AGENT_LOCAL_TLS_HOST "local.agent.invalid" CACHE STRING "Host name of the local HTTPS certificate")
set(AGENT_CERT_CDN_HOST "cdn.service.invalid" CACHE STRING "Content-delivery host of the certificate bundle")
set(AGENT_SERVICE_APP_HOST "app.service.invalid" CACHE STRING "The service's application host (certificate bundle, updates)")
set(AGENT_CERT_BUNDLE_KEY "" CACHE STRING "Certificate bundle key, 64 hex digits (secret)")
set(AGENT_CERT_BUNDLE_IV "" CACHE STRING "Certificate bundle IV, 32 hex digits (secret)")
foreach(setting_pair "AGENT_CERT_BUNDLE_KEY;64" "AGENT_CERT_BUNDLE_IV;32")
  list(GET setting_pair 0 setting_name)
  list(GET setting_pair 1 setting_digits)
  if(NOT "${${setting_name}}" STREQUAL "" AND NOT "${${setting_name}}" MATCHES "^[0-9A-Fa-f]+$")
    message(FATAL_ERROR "${setting_name} must be ${setting_digits} hexadecimal digits")
  endif()
  string(LENGTH "${${setting_name}}" setting_length)
  if(NOT setting_length EQUAL 0 AND NOT setting_length EQUAL setting_digits)
    message(FATAL_ERROR "${setting_name} must be ${setting_digits} hexadecimal digits")
  endif()
endforeach()

# Masks the plain HTTP port in the `fallback` query value of local stream URLs; the page scripts
# unmask with the same value.
set(AGENT_FALLBACK_PORT_MASK "23130" CACHE STRING "16-bit mask of the fallback port")

# The updater: the public key that signs packages, in the minisign form (the base64 line of a
# minisign public key file: "Ed", key id and Ed25519 key). Empty: no package verifies. The update
# host is AGENT_SERVICE_APP_HOST.
set(AGENT_UPDATER_PUBKEY "" CACHE STRING "Updater public key (minisign base64 line)")

# The service's site origins that may call the local server from a browser (comma-separated).
set(AGENT_SERVICE_SITE_ORIGINS "https://www.service.invalid" CACHE STRING "Service site origins admitted by CORS")

# The service's site origins (of the list above) whose pages may call the player bridge's shell
# commands: plugin:window|set_title, plugin:window|close, plugin:dialog|confirm and
# plugin:opener|open_url (comma-separated, empty: none). Exact origins, scheme://host[:port]:
# an entry with a path, a pattern or anything else that is no origin grants nothing.
set(AGENT_SITE_COMMAND_ORIGINS "" CACHE STRING "Service site origins granted the player bridge's shell commands")
string(REPLACE "," ";" agent_site_command_origins "${AGENT_SITE_COMMAND_ORIGINS}")
foreach(origin IN LISTS agent_site_command_origins)
  string(STRIP "${origin}" origin)
  if(NOT origin MATCHES "^https?://[^/?#*@ ]+$")
    message(FATAL_ERROR "AGENT_SITE_COMMAND_ORIGINS: '${origin}' is not an origin (scheme://host[:port])")
  endif()
endforeach()

# The host of the service's deep links (x-vantelo-agent://{host}/stream?...); links for any other
# host are ignored.
set(AGENT_APP_LINK_HOST "link.service.invalid" CACHE STRING "Host of the service's deep links")

# Every setting above, in the one generated header.
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in
               ${CMAKE_BINARY_DIR}/generated/build_settings/build_settings.hpp @ONLY)
add_library(agent_build_settings INTERFACE)
target_include_directories(agent_build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
add_library(agent::build-settings ALIAS agent_build_settings)
