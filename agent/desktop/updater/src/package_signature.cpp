/*
 * Verifies Ed25519 signatures over the BLAKE2b-512 digest of a package. The public key is parsed
 * from its text form; the signature arrives as a text of at least four lines, which the `_b64`
 * functions first decode from base64. The package is hashed from memory or from a descriptor, and
 * both routes end in verify_digest, which checks the layout, the key id, the signature over the
 * digest, and a second signature over the first one plus the comment. Success returns that
 * comment, failure a SignatureError.
 */
#include "updater/package_signature.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <openssl/evp.h>

#include "base/openssl_ptr.hpp"
#include "base/try.hpp"

namespace updater {
namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The views point into `text`, which must outlive them. A final newline adds no line, but blank
// lines in between are kept, so callers can rely on line positions. A carriage return at a line's
// end is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool ed25519_verify(const PublicKey& key, std::string_view message, std::string_view signature) {
  base::ssl::KeyPtr pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  base::ssl::MdCtxPtr ctx(EVP_MD_CTX_new());
  // The digest argument is null because Ed25519 does its own hashing; the message then has to be
  // passed whole, in one call.
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return false;
  }
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::string blake2b512(std::string_view bytes) {
  std::string digest(64, '\0');
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &size,
             EVP_blake2b512(), nullptr);
  return digest;
}

std::expected<std::string, SignatureError> blake2b512_of_file(int fd) {
  base::ssl::MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) {
    return std::unexpected(SignatureError::kUnreadable);
  }
  std::vector<char> buffer(1 << 16);
  for (off_t offset = 0;;) {
    // Reading by offset starts at byte 0 wherever the descriptor stands, so the file can be hashed
    // after it was written and read again later.
    const auto n = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(SignatureError::kUnreadable);
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
    offset += n;
  }
  std::string digest(64, '\0');
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &size);
  return digest;
}

// Both forms of a package end here with the digest the signature is made over.
std::expected<std::string, SignatureError> verify_digest(std::string_view digest,
                                                         std::string_view signature_file,
                                                         const PublicKey& key) {
  const auto lines = lines_of(signature_file);
  if (lines.empty() || std::ranges::all_of(lines, [](auto l) { return l.empty(); })) {
    return std::unexpected(SignatureError::kUnsigned);
  }
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected(SignatureError::kMalformed);
  }
  const auto sig = decode_base64(lines[1]);
  const auto global = decode_base64(lines[3]);
  // Only the prehashed form: "ED", key id, 64 signature bytes.
  if (!sig || sig->size() != 74 || !sig->starts_with("ED") || !global || global->size() != 64) {
    return std::unexpected(SignatureError::kMalformed);
  }
  // The id in bytes 2 to 9 is compared first, so that a package signed with another key gets its
  // own error rather than a signature mismatch.
  if (!std::equal(key.key_id.begin(), key.key_id.end(),
                  reinterpret_cast<const unsigned char*>(sig->data() + 2))) {
    return std::unexpected(SignatureError::kWrongKey);
  }
  // The two-byte mark and the eight-byte key id come before the signature: 2 + 8 + 64 = 74.
  const std::string_view signature(sig->data() + 10, 64);
  if (!ed25519_verify(key, digest, signature)) {
    return std::unexpected(SignatureError::kBadSignature);
  }
  const auto comment = lines[2].substr(kTrustedPrefix.size());
  // The second signature covers the 64 raw signature bytes followed by the comment without its
  // prefix, so a changed comment, or one moved over from another signature, fails here.
  if (!ed25519_verify(key, std::string(signature) + std::string(comment), *global)) {
    return std::unexpected(SignatureError::kBadSignature);
  }
  return std::string(comment);
}

}  // namespace

std::string_view to_string(SignatureError error) {
  switch (error) {
    case SignatureError::kNoKey: return "no updater public key is configured";
    case SignatureError::kUnsigned: return "the package is not signed";
    case SignatureError::kMalformed: return "the package signature is malformed";
    case SignatureError::kWrongKey: return "the package is signed with another key";
    case SignatureError::kBadSignature: return "the package signature does not match";
    case SignatureError::kUnreadable: return "the downloaded package cannot be read";
  }
  return "the package signature does not match";
}

std::expected<std::string, SignatureError> decode_base64(std::string_view text) {
  std::string clean;
  for (const char c : text) {
    if (c != '\n' && c != '\r') clean += c;
  }
  if (clean.empty() || clean.size() % 4 != 0) return std::unexpected(SignatureError::kMalformed);
  // Four characters give three bytes: `QUI=` first decodes to three, then one is cut for the
  // padding, leaving `AB`.
  std::string out(clean.size() / 4 * 3, '\0');
  const int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return std::unexpected(SignatureError::kMalformed);
  std::size_t size = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts padding as zero bytes.
  if (clean.ends_with("==")) size -= 2;
  else if (clean.ends_with('=')) size -= 1;
  out.resize(size);
  return out;
}

// Takes the first line that is neither empty nor a comment. A missing, undecodable or wrongly
// sized key is reported the same way, as kNoKey.
std::expected<PublicKey, SignatureError> PublicKey::parse(std::string_view text) {
  const auto lines = lines_of(text);
  std::string_view line;
  for (const auto l : lines) {
    if (!l.empty() && !l.starts_with("untrusted comment:")) {
      line = l;
      break;
    }
  }
  if (line.empty()) return std::unexpected(SignatureError::kNoKey);
  const auto bytes = decode_base64(line);
  // A two-byte mark, eight bytes of key id and 32 of key make 42. The mark here is `Ed`, while
  // verify_digest wants `ED` in a signature.
  if (!bytes || bytes->size() != 42 || !bytes->starts_with("Ed")) {
    return std::unexpected(SignatureError::kNoKey);
  }
  PublicKey key;
  std::copy_n(bytes->data() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->data() + 10, 32, key.key.begin());
  return key;
}

std::expected<std::string, SignatureError> verify_package(std::string_view package,
                                                          std::string_view signature_file,
                                                          const PublicKey& key) {
  return verify_digest(blake2b512(package), signature_file, key);
}

std::expected<std::string, SignatureError> verify_package_b64(std::string_view package,
                                                              std::string_view signature_b64,
                                                              const PublicKey& key) {
  // Without this test an empty signature would reach decode_base64 and come back as malformed
  // instead of unsigned.
  if (signature_b64.empty()) return std::unexpected(SignatureError::kUnsigned);
  AGENT_ASSIGN_OR_RETURN(const auto file, decode_base64(signature_b64));
  return verify_package(package, file, key);
}

std::expected<std::string, SignatureError> verify_package_file_b64(int fd, std::string_view signature_b64,
                                                                   const PublicKey& key) {
  if (signature_b64.empty()) return std::unexpected(SignatureError::kUnsigned);
  // Decoded before the package is hashed, so undecodable signature text costs no read of the file.
  AGENT_ASSIGN_OR_RETURN(const auto file, decode_base64(signature_b64));
  AGENT_ASSIGN_OR_RETURN(const auto digest, blake2b512_of_file(fd));
  return verify_digest(digest, file, key);
}

}  // namespace updater
