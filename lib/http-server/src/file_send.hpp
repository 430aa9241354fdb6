#pragma once

// The pieces of sending a body from its file (sendfile) that do not depend on the stream type.

#include <cstddef>
#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "base/file_bytes.hpp"

namespace http_server {

// The most bytes of a file made ready in the page cache at a time: a seek's 2 MiB cut is then
// one check, not two.
inline constexpr std::size_t kFilePiece = 2 * 1024 * 1024;

// The most bytes an answer sends from its file before its event loop serves its other work, while
// it sends its first piece: a loop that serves many connections asking ranges then goes round
// them in short turns, and an answer that waits for its socket or its request waits behind turns
// of this, not behind the others' whole ranges (over 100 connections asking 1 MiB ranges at once
// on a busy machine, the slowest hundredth of the answers took about a third less time). Past its
// first piece, a long body's client reads a stream: each call sends up to a piece, and the answer
// yields after a run of sends as the other bodies do.
inline constexpr std::size_t kFileTurn = 256 * 1024;

// Whether the page cache holds the first and the last of `n` bytes at `at`: then the piece can
// be sent without waiting for the disk (the kernel's read-ahead fills the rest in between).
bool in_page_cache(const base::FileBytes& at, std::size_t n);

// Reads the `n` bytes at `at` into the page cache on the blocking pool, so that sending them
// does not hold the event loop while the disk works. A failure is left to the send to meet.
boost::asio::awaitable<void> load_into_page_cache(base::FileBytes at, std::size_t n);

// What one sendfile call did.
struct FileSent {
  enum Kind { Sent, SocketFull, FileEnded, Unsupported, Failed } kind;
  std::size_t n = 0;
};

// Sends up to `n` bytes from the file at `at` to the non-blocking socket `socket`.
FileSent send_from_file(int socket, const base::FileBytes& at, std::size_t n);

}  // namespace http_server
