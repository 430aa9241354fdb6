#include "cert/cert_error.hpp"

#include <fmt/format.h>

namespace cert {

std::string_view to_string(CertError::Kind kind) {
  switch (kind) {
    case CertError::Kind::Fetch: return "Fetch";
    case CertError::Kind::Io: return "Io";
    case CertError::Kind::Decrypt: return "Decrypt";
    case CertError::Kind::Pem: return "Pem";
  }
  return "Unknown";
}

std::string CertError::to_string() const {
  switch (kind_) {
    case Kind::Fetch: return "fetch error: " + detail_;
    case Kind::Io: return "io error: " + detail_;
    case Kind::Decrypt: return "decrypt error: " + detail_;
    case Kind::Pem: return "pem error: " + detail_;
  }
  return detail_;
}

std::string CertError::debug() const { return fmt::format("{}({:?})", cert::to_string(kind_), detail_); }

}  // namespace cert
