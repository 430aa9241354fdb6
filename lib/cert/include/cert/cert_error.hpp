// The error of the certificate bundle operations. Callers treat any of them as "no bundle from
// this source"; nothing shows or logs it.
#pragma once

#include <string>
#include <string_view>

#include "base/format.hpp"

namespace cert {

class CertError {
 public:
  enum class Kind {
    Fetch,    // the request for a bundle URL, or reading its body, failed
    Io,       // the cache file cannot be read, the gzip stream is corrupt or the text not UTF-8
    Decrypt,  // empty or not a multiple of 16 bytes, or wrong PKCS#7 padding
    Pem,      // a malformed PEM block
  };

  static CertError fetch(std::string detail) { return {Kind::Fetch, std::move(detail)}; }
  static CertError io(std::string detail) { return {Kind::Io, std::move(detail)}; }
  static CertError decrypt() { return {Kind::Decrypt, "Unpad Error"}; }
  static CertError pem(std::string detail) { return {Kind::Pem, std::move(detail)}; }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }

  // "fetch error: ...", "io error: ...", "decrypt error: Unpad Error", "pem error: ...".
  std::string to_string() const;
  // Fetch("..."), Io("..."), Decrypt("Unpad Error"), Pem("...").
  std::string debug() const;

  friend bool operator==(const CertError&, const CertError&) = default;

 private:
  CertError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

// "Fetch", "Io", "Decrypt", "Pem".
std::string_view to_string(CertError::Kind kind);

}  // namespace cert
