/*
 * Turns a failed curl transfer into the library's own error. The curl code alone picks the kind,
 * whatever the message says. The detail comes from the transfer's error buffer or, failing that,
 * from curl's general text for the code, and that second path calls through the loaded function
 * table, so libcurl must be loaded by then.
 */
#include "curl_error.hpp"

#include "curl_library.hpp"

namespace http_client::detail {
namespace {

// Codes without a case of their own end as Other, so a code that a newer libcurl adds still gets a
// kind.
Error::Kind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return Error::Kind::Connect;
    case CURLE_OPERATION_TIMEDOUT: return Error::Kind::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED: return Error::Kind::Tls;
    case CURLE_TOO_MANY_REDIRECTS: return Error::Kind::TooManyRedirects;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return Error::Kind::InvalidUrl;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP3:
    case CURLE_QUIC_CONNECT_ERROR: return Error::Kind::Protocol;
    default: return Error::Kind::Other;
  }
}

}  // namespace

Error error_from_curl(CURLcode code, const char* error_buffer, std::string url) {
  // A null buffer and one left empty are treated alike; the null test comes first because the
  // second test reads through the pointer.
  std::string detail = (error_buffer && *error_buffer) ? error_buffer : curl().easy_strerror(code);
  return Error(kind_of(code), std::move(url), std::move(detail));
}

}  // namespace http_client::detail
