# Values of the build that the operator supplies (host names, keys). The defaults are
# harmless placeholders for development builds; tests override them at run time.
set(AGENT_SERVICE_API_KEY "" CACHE STRING "Service API key")
# The CDN-fronted API host, then the product API host (one name serves as both).
set(AGENT_SERVICE_API_HOSTS "api.service.invalid" CACHE STRING "Comma-separated candidate API hosts")
# The local HTTPS server's host name (its certificate is issued for it) and the service's site
# origins that may call the local server from a browser (comma-separated).
set(AGENT_LOCAL_TLS_HOST "local.service.invalid" CACHE STRING "Host name of the local HTTPS server")
set(AGENT_SERVICE_SITE_ORIGINS "https://www.service.invalid" CACHE STRING "Service site origins admitted by CORS")
# The service's application host (update manifests and packages) and the updater's public key.
set(AGENT_UPDATER_HOST "app.service.invalid" CACHE STRING "Host of the update manifests")
set(AGENT_UPDATER_PUBKEY "" CACHE STRING "Base64 minisign public key of update packages")
