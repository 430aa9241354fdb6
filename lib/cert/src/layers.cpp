/*
 * Peels the encryption and then the compression off a bundle held fully in memory. Each function
 * takes one layer's complete input and returns its complete output, or an error and no partial
 * data.
 */
#include "layers.hpp"

#include <openssl/crypto.h>
#include <zlib.h>

#include "base/openssl_ptr.hpp"

namespace cert::detail {

std::expected<std::string, CertError> decrypt_cbc(std::string_view ciphertext, const BundleSecret& secret) {
  constexpr std::size_t kBlock = 16;
  // Refusing empty input here also makes plain.back() below valid.
  if (ciphertext.empty() || ciphertext.size() % kBlock != 0) return std::unexpected(CertError::decrypt());
  base::ssl::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  std::string plain(ciphertext.size(), '\0');
  int written = 0;
  int tail = 0;
  // The padding is checked below, by the bundle's own rule.
  const bool ok =
      ctx &&
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, secret.key().data(), secret.iv().data()) ==
          1 &&
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                        reinterpret_cast<const unsigned char*>(ciphertext.data()),
                        static_cast<int>(ciphertext.size())) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &tail) == 1;
  // With OpenSSL's own padding off, the plaintext is exactly as long as the ciphertext; any other
  // length is a failure.
  if (!ok || static_cast<std::size_t>(written + tail) != ciphertext.size()) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::unexpected(CertError::decrypt());
  }
  const auto pad = static_cast<unsigned char>(plain.back());
  bool padded = pad >= 1 && pad <= kBlock;
  // The last byte is `pad` itself, so the check starts one before it. With pad 3, i runs over 2
  // and 3 and both bytes must be 3. At most 16 bytes are looked at and at least one block exists,
  // so the index stays in range.
  for (std::size_t i = 2; padded && i <= pad; ++i)
    padded = static_cast<unsigned char>(plain[plain.size() - i]) == pad;
  if (!padded) return std::unexpected(CertError::decrypt());
  // A pad of 16 drops a whole block, so a single such block gives an empty text.
  plain.resize(plain.size() - pad);
  return plain;
}

std::expected<std::string, CertError> gunzip_first_member(std::string_view data) {
  z_stream stream{};
  // 16 + MAX_WBITS: a gzip wrapper only, its header and trailer checked by zlib.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
    return std::unexpected(CertError::io("gzip: cannot start"));
  std::string out;
  char buffer[16 * 1024];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  int status = Z_OK;
  // Each turn offers zlib a fresh 16 KiB buffer and keeps what it filled, until the status is no
  // longer Z_OK.
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
    // Borrows an error status to leave the loop, at most one buffer past the limit. The size test
    // below tells this case from a real Z_MEM_ERROR.
    if (out.size() > kMaxUnpackedBytes) status = Z_MEM_ERROR;
    // No progress with input left over means the stream ended early.
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  const std::string message = stream.msg != nullptr ? stream.msg : "";
  inflateEnd(&stream);
  if (status == Z_STREAM_END) return out;
  // Empty input ends here too, since the first inflate call can make no progress.
  if (status == Z_BUF_ERROR || status == Z_OK)
    return std::unexpected(CertError::io("gzip: unexpected end of stream"));
  if (out.size() > kMaxUnpackedBytes)
    return std::unexpected(CertError::io("gzip: unpacks to more than a bundle can hold"));
  return std::unexpected(
      CertError::io("gzip: " + (message.empty() ? std::string("corrupt stream") : message)));
}

}  // namespace cert::detail
