#pragma once

// TLS records of an answer sealed into memory of ours instead of the stream's small BIO pair,
// so that one socket write carries many of them.

#include <cstddef>
#include <span>
#include <vector>

struct ssl_st;
struct bio_st;

namespace http_server {

// While it lives, what the connection's SSL writes goes into its buffer; the connection's own
// BIO is back in place when it ends. Made only between operations of the stream, when
// everything it wrote before has gone to the socket.
class SealedRecords {
 public:
  explicit SealedRecords(ssl_st* ssl);
  ~SealedRecords();
  SealedRecords(const SealedRecords&) = delete;
  SealedRecords& operator=(const SealedRecords&) = delete;

  // Encrypts `plain` into records after those already held; false when the TLS layer fails
  // (the connection is then unusable).
  bool seal(std::span<const char> plain);
  std::span<const char> bytes() const { return {buffer_.data(), buffer_.size()}; }
  void clear() { buffer_.clear(); }

 private:
  ssl_st* ssl_;
  bio_st* own_ = nullptr;  // the stream's BIO, held while it is set aside
  long modes_ = 0;         // the stream's write modes that are set aside meanwhile
  std::vector<char> buffer_;
};

}  // namespace http_server
