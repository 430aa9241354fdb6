// Reading certificates: the DER body of a block, and the CA test that picks the leaf.
#pragma once

#include <string_view>

#include "base/openssl_ptr.hpp"

namespace cert::detail {

// The certificate of a DER body; null when it does not parse.
base::ssl::X509Ptr parse_certificate(std::string_view der);

// A CA has exactly one basicConstraints extension, it parses, and its cA flag is set. Two or
// more such extensions, or one that does not parse, make no CA.
bool is_ca(X509* certificate);

}  // namespace cert::detail
