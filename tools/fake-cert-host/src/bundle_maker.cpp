/*
 * Turns text into an encrypted bundle by compressing, padding and then encrypting it; the padding
 * must come after compression because encrypt_blocks accepts whole blocks only. Separately,
 * key_in_form parses a private key and writes it again under another PEM label or encryption.
 * Failures of zlib and OpenSSL go through check, which throws std::runtime_error naming the step.
 */
#include "fake_cert_host/bundle_maker.hpp"

#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <zlib.h>

#include "base/openssl_ptr.hpp"

namespace fake_cert_host {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("bundle maker: ") + what + " failed");
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // The unsigned type keeps bytes from 0x80 up from becoming negative indexes: 0xAF gives 10 and
  // 15, so "af".
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The BIO still owns the memory, which has no terminating NUL, so the text is copied by length
// before the BIO is freed.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TestSecret TestSecret::random() {
  TestSecret secret{std::string(32, '\0'), std::string(16, '\0')};
  // RAND_bytes writes in place, so both strings already have their full length.
  check(RAND_bytes(reinterpret_cast<unsigned char*>(secret.key.data()), 32) == 1 &&
            RAND_bytes(reinterpret_cast<unsigned char*>(secret.iv.data()), 16) == 1,
        "random secret");
  return secret;
}

std::string TestSecret::key_hex() const { return hex(key); }
std::string TestSecret::iv_hex() const { return hex(iv); }

std::string gzip(std::string_view data) {
  z_stream stream{};
  // Adding 16 to the window bits selects a gzip header and trailer instead of zlib's.
  check(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK,
        "gzip start");
  // The bound depends on the settings above, so it is asked for after deflateInit2. It leaves room
  // for a single deflate call to finish.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  // Released before the check, so that a throw does not leak the stream.
  deflateEnd(&stream);
  check(status == Z_STREAM_END, "gzip");
  return out;
}

std::string pkcs7_pad(std::string data) {
  // The result is 1 to 16, never 0, so the last byte always tells how much to strip: 20 bytes get
  // 12 bytes of value 12, and 32 bytes get 16 of value 16.
  const std::size_t pad = 16 - data.size() % 16;
  data.append(pad, static_cast<char>(pad));
  return data;
}

std::string encrypt_blocks(std::string_view plaintext, const TestSecret& secret) {
  // OpenSSL takes the key and IV as bare pointers and reads 32 and 16 bytes, so a short string
  // must be refused here.
  check(plaintext.size() % 16 == 0 && secret.key.size() == 32 && secret.iv.size() == 16, "block sizes");
  base::ssl::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  std::string out(plaintext.size(), '\0');
  int written = 0;
  int tail = 0;
  // Each step runs only if the one before succeeded. With OpenSSL's own padding off, the output is
  // exactly as long as the input and the final call adds nothing.
  check(
      ctx &&
          EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                             reinterpret_cast<const unsigned char*>(secret.key.data()),
                             reinterpret_cast<const unsigned char*>(secret.iv.data())) == 1 &&
          EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
          EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                            reinterpret_cast<const unsigned char*>(plaintext.data()),
                            static_cast<int>(plaintext.size())) == 1 &&
          EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &tail) == 1,
      "encryption");
  return out;
}

std::string make_bundle_file(std::string_view text, const TestSecret& secret) {
  return encrypt_blocks(pkcs7_pad(gzip(text)), secret);
}

std::string key_in_form(std::string_view pkcs8_pem, KeyForm form) {
  base::ssl::BioPtr in(BIO_new_mem_buf(pkcs8_pem.data(), static_cast<int>(pkcs8_pem.size())));
  // The input must be unencrypted: without a callback or password, OpenSSL would by default ask
  // for one on the terminal.
  base::ssl::KeyPtr key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
  check(key != nullptr, "reading the key");
  base::ssl::BioPtr out(BIO_new(BIO_s_mem()));
  static char password[] = "test password";
  const auto* cipher = EVP_aes_128_cbc();
  auto* pass = reinterpret_cast<unsigned char*>(password);
  // Leaves out the array's terminating NUL, which is not part of the password.
  const int pass_length = static_cast<int>(sizeof password - 1);
  // Stays 0 for a value outside the enum, so the check below throws.
  int ok = 0;
  switch (form) {
    case KeyForm::Pkcs8:
      ok = PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
      break;
    case KeyForm::Legacy:
      ok = PEM_write_bio_PrivateKey_traditional(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
      break;
    case KeyForm::EncryptedPkcs8:
      ok = PEM_write_bio_PKCS8PrivateKey(out.get(), key.get(), cipher, password, pass_length, nullptr,
                                         nullptr);
      break;
    case KeyForm::EncryptedLegacy:
      ok = PEM_write_bio_PrivateKey_traditional(out.get(), key.get(), cipher, pass, pass_length, nullptr,
                                                nullptr);
      break;
  }
  check(ok == 1, "writing the key");
  return bio_text(out.get());
}

}  // namespace fake_cert_host
