# Values of the build that the operator supplies (host names, keys). The defaults are
# harmless placeholders for development builds; tests override them at run time.
set(AGENT_SERVICE_API_KEY "" CACHE STRING "Service API key")
# The CDN-fronted API host, then the product API host (one name serves as both).
set(AGENT_SERVICE_API_HOSTS "api.service.invalid" CACHE STRING "Comma-separated candidate API hosts")
# Masks the plain HTTP port in the `fallback` query value of local stream URLs; the page scripts
# unmask with the same value.
set(AGENT_FALLBACK_PORT_MASK "23130" CACHE STRING "16-bit mask of the fallback port")
