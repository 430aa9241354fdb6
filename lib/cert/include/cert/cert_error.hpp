// The error of the certificate bundle operations. Callers treat any of them as "no bundle from
// this source"; nothing shows or logs it.
#pragma once

#include <string>
#include <utility>

#include "base/format.hpp"
#include "base/variant_error.hpp"

namespace cert {

namespace cert_errors {

// The request for a bundle URL, or reading its body, failed.
struct Fetch {
  std::string detail;
  friend bool operator==(const Fetch&, const Fetch&) = default;
};
// The cache file cannot be read, the gzip stream is corrupt or the text not UTF-8.
struct Io {
  std::string detail;
  friend bool operator==(const Io&, const Io&) = default;
};
// Empty or not a multiple of 16 bytes, or wrong PKCS#7 padding.
struct Decrypt {
  friend bool operator==(const Decrypt&, const Decrypt&) = default;
};
// A malformed PEM block.
struct Pem {
  std::string detail;
  friend bool operator==(const Pem&, const Pem&) = default;
};

}  // namespace cert_errors

class CertError
    : public base::VariantError<cert_errors::Fetch, cert_errors::Io, cert_errors::Decrypt, cert_errors::Pem> {
 public:
  using VariantError::VariantError;
  using Fetch = cert_errors::Fetch;
  using Io = cert_errors::Io;
  using Decrypt = cert_errors::Decrypt;
  using Pem = cert_errors::Pem;

  static CertError fetch(std::string detail) { return Fetch{std::move(detail)}; }
  static CertError io(std::string detail) { return Io{std::move(detail)}; }
  static CertError decrypt() { return Decrypt{}; }
  static CertError pem(std::string detail) { return Pem{std::move(detail)}; }

  // "fetch error: ...", "io error: ...", "decrypt error: Unpad Error", "pem error: ...".
  std::string to_string() const;
  // Fetch("..."), Io("..."), Decrypt("Unpad Error"), Pem("...").
  std::string debug() const;
};

}  // namespace cert
