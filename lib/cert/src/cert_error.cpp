/*
 * Turns a CertError into text in two forms, a readable sentence and a constructor-like form for
 * logs. Both visit the variant held in the error. Decrypt carries no detail, so both forms fill in
 * the same fixed text for it.
 */
#include "cert/cert_error.hpp"

#include <string_view>

#include <fmt/format.h>

#include "base/overloaded.hpp"
#include "base/quote.hpp"

namespace cert {
namespace {

// What a failed decryption reports in place of a detail.
constexpr std::string_view kUnpadError = "Unpad Error";

}  // namespace

std::string CertError::to_string() const {
  // One lambda for each alternative and no catch-all, so a new alternative without its own text
  // stops the build.
  return std::visit(base::Overloaded{
                        [](const Fetch& e) { return "fetch error: " + e.detail; },
                        [](const Io& e) { return "io error: " + e.detail; },
                        [](const Decrypt&) { return fmt::format("decrypt error: {}", kUnpadError); },
                        [](const Pem& e) { return "pem error: " + e.detail; },
                    },
                    value());
}

// The detail goes through debug_quote, so it stays apart from the name around it.
std::string CertError::debug() const {
  return std::visit(base::Overloaded{
                        [](const Fetch& e) { return "Fetch(" + base::debug_quote(e.detail) + ")"; },
                        [](const Io& e) { return "Io(" + base::debug_quote(e.detail) + ")"; },
                        [](const Decrypt&) { return "Decrypt(" + base::debug_quote(kUnpadError) + ")"; },
                        [](const Pem& e) { return "Pem(" + base::debug_quote(e.detail) + ")"; },
                    },
                    value());
}

}  // namespace cert
