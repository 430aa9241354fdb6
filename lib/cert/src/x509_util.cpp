#include "x509_util.hpp"

#include <openssl/x509v3.h>

namespace cert::detail {

base::ssl::X509Ptr parse_certificate(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return base::ssl::X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

bool is_ca(X509* certificate) {
  int critical = 0;
  // Null both when the extension is missing or does not parse, and (critical == -2) when it
  // occurs more than once.
  auto* constraints = static_cast<BASIC_CONSTRAINTS*>(
      X509_get_ext_d2i(certificate, NID_basic_constraints, &critical, nullptr));
  if (constraints == nullptr) return false;
  const bool ca = constraints->ca != 0;
  BASIC_CONSTRAINTS_free(constraints);
  return ca;
}

}  // namespace cert::detail
