// Chunks read from the source ahead of the file, in a ring allocated once per run. The network
// may run this far ahead into memory; the file never runs ahead of the stored count. The run's
// task fills free slots (the producer) while one store job at a time writes, counts and frees the
// oldest ones (the consumer), each side moving only its own counter. Chunks are numbered from 0
// for the whole run; chunk n lives in slot n % kSlots.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "download_item.hpp"
#include "runtime/watch.hpp"

namespace download::detail {

class ChunkRing {
 public:
  // 4 MiB of read-ahead.
  static constexpr std::size_t kSlots = 256;
  // A reader that found the ring full is woken once this many slots are free again, so it is
  // woken once per batch of chunks, not for each.
  static constexpr std::size_t kRefill = 64;

  ChunkRing() : memory_(kSlots * kChunkSize, '\0') {}

  // Both sides.
  std::uint64_t produced() const { return produced_.load(std::memory_order_acquire); }
  std::uint64_t consumed() const { return consumed_.load(std::memory_order_acquire); }
  std::size_t filled() const { return static_cast<std::size_t>(produced() - consumed()); }

  // The producer.
  bool full() const { return filled() == kSlots; }
  std::span<char> free_slot() { return {slot_memory(produced()), kChunkSize}; }
  void commit_fill(std::size_t n) {
    const std::uint64_t n_produced = produced();
    sizes_[n_produced % kSlots] = n;
    produced_.store(n_produced + 1, std::memory_order_release);
  }
  // Returns once room was made since the last return (or wake_producer was called); the
  // caller checks full() again.
  boost::asio::awaitable<void> room() { co_await room_.second.changed(); }
  void wake_producer() { room_.first.send({}); }

  // The consumer: chunk n for consumed() <= n < produced().
  std::span<const char> chunk(std::uint64_t n) const { return {slot_memory(n), sizes_[n % kSlots]}; }
  // Frees the oldest chunk.
  void consume_one() {
    const std::uint64_t n_consumed = consumed_.load(std::memory_order_relaxed) + 1;
    consumed_.store(n_consumed, std::memory_order_release);
    // A producer waits only on a full ring, which then shrinks one chunk at a time: it passes
    // this mark exactly once.
    if (produced() - n_consumed == kSlots - kRefill) wake_producer();
  }

 private:
  char* slot_memory(std::uint64_t n) const {
    return const_cast<char*>(memory_.data()) + (n % kSlots) * kChunkSize;
  }

  std::vector<char> memory_;
  std::array<std::size_t, kSlots> sizes_{};
  std::atomic<std::uint64_t> produced_ = 0;
  std::atomic<std::uint64_t> consumed_ = 0;
  std::pair<runtime::WatchSender<std::monostate>, runtime::WatchReceiver<std::monostate>> room_ =
      runtime::watch<std::monostate>({});
};

}  // namespace download::detail
