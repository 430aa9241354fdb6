#include "sealed_records.hpp"

#include <algorithm>
#include <climits>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace http_server {
namespace {

constexpr long kSetAside = SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_RELEASE_BUFFERS;

// Room for the records of `n` bytes: a record holds at most 16 KiB of them, and its header,
// nonce, type and tag take less than 64 bytes in every version and cipher.
std::size_t sealed_size(std::size_t n) {
  constexpr std::size_t kRecord = 16 * 1024, kRecordOverhead = 64;
  return n + (n / kRecord + 1) * kRecordOverhead;
}

int append_record(BIO* bio, const char* data, int n) {
  auto* buffer = static_cast<std::vector<char>*>(BIO_get_data(bio));
  buffer->insert(buffer->end(), data, data + n);
  return n;
}

long collector_ctrl(BIO*, int cmd, long, void*) {
  // Nothing is ever pending in it: a flush has nothing left to do.
  return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

int collector_create(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* collector_method() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "sealed records");
    if (m == nullptr) return m;
    BIO_meth_set_write(m, append_record);
    BIO_meth_set_ctrl(m, collector_ctrl);
    BIO_meth_set_create(m, collector_create);
    return m;
  }();
  return method;
}

}  // namespace

SealedRecords::SealedRecords(SSL* ssl) : ssl_(ssl) {
  const BIO_METHOD* method = collector_method();
  BIO* collector = method ? BIO_new(method) : nullptr;
  if (collector == nullptr) return;  // seal() then fails
  BIO_set_data(collector, &buffer_);
  own_ = SSL_get_wbio(ssl_);
  BIO_up_ref(own_);
  SSL_set0_wbio(ssl_, collector);  // drops the SSL's reference to its own, which we now hold
  // The collector takes every record at once: a write need not stop after one, nor give its
  // record buffer back after each.
  modes_ = SSL_get_mode(ssl_) & kSetAside;
  SSL_clear_mode(ssl_, kSetAside);
}

SealedRecords::~SealedRecords() {
  if (own_ == nullptr) return;
  SSL_set_mode(ssl_, modes_);
  SSL_set0_wbio(ssl_, own_);  // frees the collector
}

bool SealedRecords::seal(std::span<const char> plain) {
  if (own_ == nullptr) return false;
  // Grown once to what the records take, not record by record.
  buffer_.reserve(buffer_.size() + sealed_size(plain.size()));
  ERR_clear_error();
  while (!plain.empty()) {
    const int n =
        SSL_write(ssl_, plain.data(), static_cast<int>(std::min<std::size_t>(plain.size(), INT_MAX)));
    if (n <= 0) {
      ERR_clear_error();
      return false;
    }
    plain = plain.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace http_server
