/*
 * Runs one HTTP request on a single curl easy handle, redirect hop by redirect hop, and delivers
 * the answer either whole or as a stream of chunks. For each hop prepare_hop sets the handle up,
 * curl then calls back into on_header and on_body while data arrives, and hop_done judges the
 * outcome: it either rewrites request_ for the next hop or completes the waiting caller. The
 * callbacks cannot report errors themselves, so they leave flags such as too_large_ and
 * refused_address_ for hop_done to read. Once finished_ is set the outcome stays as it is, though
 * a stream reader can still collect what is left in incoming_.
 */
#include "transfer.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include <boost/asio/bind_executor.hpp>

#include "curl_error.hpp"
#include "curl_library.hpp"
#include "multi.hpp"
#include "url_parts.hpp"

namespace http_client::detail {
namespace {

constexpr std::string_view kWhitespace = " \t\r\n";
constexpr long kStreamReceiveSize = 128 * 1024;

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kWhitespace);
  return text.substr(first, last - first + 1);
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Other 3xx answers, such as 300 and 304, go to the caller as they are.
bool followable(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Zero and negative durations count as no limit, the same as an unset option.
std::optional<std::chrono::milliseconds> limit(std::optional<std::chrono::milliseconds> value) {
  if (value && value->count() > 0) return value;
  return std::nullopt;
}

// Copies into a properly typed local instead of casting the pointer, after checking that curl gave
// enough bytes for the family. The port is turned to host order, so the wire bytes 0x01 0xBB
// become 443. Any other family gives nullopt, which open_socket treats as a refusal.
std::optional<SocketAddress> socket_address_of(const curl_sockaddr& address) {
  SocketAddress out;
  if (address.family == AF_INET && address.addrlen >= sizeof(sockaddr_in)) {
    sockaddr_in in{};
    std::memcpy(&in, &address.addr, sizeof in);
    std::memcpy(out.bytes.data(), &in.sin_addr, 4);
    out.port = ntohs(in.sin_port);
    return out;
  }
  if (address.family == AF_INET6 && address.addrlen >= sizeof(sockaddr_in6)) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, &address.addr, sizeof in6);
    out.ipv6 = true;
    std::memcpy(out.bytes.data(), &in6.sin6_addr, 16);
    out.port = ntohs(in6.sin6_port);
    return out;
  }
  return std::nullopt;
}

}  // namespace

Transfer::Transfer(std::weak_ptr<Multi> multi, Strand strand, std::shared_ptr<const ClientOptions> options,
                   Request request, Mode mode, std::size_t body_limit)
    : multi_(std::move(multi)),
      strand_(std::move(strand)),
      options_(std::move(options)),
      request_(std::move(request)),
      mode_(mode),
      easy_(curl().easy_init()),
      body_limit_(body_limit),
      stall_timer_(strand_) {
  // Fixed once, at construction, so the limit covers all hops together and any wait before the
  // first one.
  if (auto timeout = limit(options_->timeout)) deadline_ = Clock::now() + *timeout;
  // Default headers go first; a request's own field of the same name wins.
  HeaderMap merged;
  for (const auto& header : options_->default_headers)
    if (!request_.headers.contains(header.name)) merged.append(header.name, header.value, header.sensitive);
  for (const auto& header : request_.headers) merged.append(header.name, header.value, header.sensitive);
  request_.headers = std::move(merged);
}

Transfer::~Transfer() {
  // The handle goes first, because curl keeps a pointer to the header list rather than a copy. The
  // list may be null here, which curl accepts.
  if (easy_) curl().easy_cleanup(easy_);
  curl().slist_free_all(header_list_);
}

// Runs before each hop and builds everything anew from request_, which follow_redirect may have
// changed. The redirect count and the deadline are left alone, since they belong to the whole
// request.
std::optional<Error> Transfer::prepare_hop() {
  if (!easy_) return Error(Error::Kind::Other, request_.url, "cannot create a transfer handle");
  const auto parts = url_parts(request_.url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https"))
    return Error(Error::Kind::InvalidUrl, request_.url);

  // Clears the options of the previous hop, so that a POST turned into a GET keeps none of its
  // body settings. It also makes the handle forget the old header list before that is freed. Open
  // connections survive a reset and can be used again.
  curl().easy_reset(easy_);
  curl().slist_free_all(header_list_);
  header_list_ = nullptr;
  // curl writes here only when it has something to say, so an old message must not survive into
  // this hop.
  error_buffer_[0] = '\0';
  head_ = {};
  fields_.clear();
  head_done_ = false;
  following_ = false;
  redirect_to_.clear();
  refused_address_.clear();
  body_.clear();

  curl().easy_setopt(easy_, CURLOPT_PRIVATE, this);
  curl().easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
  // Keeps curl from using signals for its timeouts; they act on the whole process and do not suit
  // a program with several threads.
  curl().easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  // A transfer that ends (its time limit, a cancellation) while its host name is still being
  // looked up leaves the lookup's thread to finish alone. Without this, curl waits for that
  // thread on the thread that drives the transfer, one of the runtime's: every task of that
  // thread stalls until the name server answers or the resolver gives up, and the time limit
  // does not hold.
  curl().easy_setopt(easy_, CURLOPT_QUICK_EXIT, 1L);
  // curl copies string options such as this one, unlike the request body and the header list
  // below.
  curl().easy_setopt(easy_, CURLOPT_URL, request_.url.c_str());
  curl().easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl().easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed here, by policy
  curl().easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Without this, a proxy's reply to CONNECT would reach on_header and be taken for the head of
  // the answer.
  curl().easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl().easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl().easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl().easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl().easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  if (options_->address_filter) {
    curl().easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &Transfer::open_socket);
    curl().easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, this);
  }
  // Large bodies are read from the socket in pieces of this size; curl's default of 16 KiB
  // costs a callback and a receive per 16 KiB.
  if (mode_ == Mode::Stream) curl().easy_setopt(easy_, CURLOPT_BUFFERSIZE, kStreamReceiveSize);

  // Applies to each hop's connection anew; when unset, curl's own default stays in force.
  if (auto connect = limit(options_->connect_timeout))
    curl().easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect->count()));
  if (deadline_) {
    // Each hop gets only what is left: with a limit of 30 s and 12 s already spent, curl is given
    // 18000 ms. A remainder under one millisecond is cut to 0 and must end here, because curl
    // reads a timeout of 0 as no limit at all.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now());
    if (left.count() <= 0) return Error(Error::Kind::Timeout, request_.url, "overall time limit passed");
    curl().easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  }

  switch (options_->proxy.mode) {
    // Nothing is set, so curl looks at the usual proxy environment variables.
    case Proxy::Mode::Environment: break;
    case Proxy::Mode::Off:
      curl().easy_setopt(easy_, CURLOPT_PROXY, "");
      // The asterisk matches every host, so no host is reached through a proxy.
      curl().easy_setopt(easy_, CURLOPT_NOPROXY, "*");
      break;
    case Proxy::Mode::Url: curl().easy_setopt(easy_, CURLOPT_PROXY, options_->proxy.url.c_str()); break;
  }
  if (options_->ca_file) {
    curl().easy_setopt(easy_, CURLOPT_CAINFO, options_->ca_file->c_str());
    // Switches off a CA directory built into curl, which would otherwise be consulted besides the
    // given file.
    curl().easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
  }
  if (options_->user_agent) curl().easy_setopt(easy_, CURLOPT_USERAGENT, options_->user_agent->c_str());
  if (options_->decode_content) curl().easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "gzip,br");

  const std::string& method = request_.method;
  // A POST counts as having a body even when it is empty, so it is still sent as a POST, with
  // length 0.
  const bool with_body = !request_.body.empty() || method == "POST";
  if (method == "HEAD") {
    curl().easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else if (method == "GET" && !with_body) {
    curl().easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else {
    // This replaces only the method word. A PUT with a body runs as curl's POST with the word
    // changed, and a DELETE without one as a GET with the word changed. POST itself needs nothing,
    // since setting POSTFIELDS below selects it.
    if (method != "POST") curl().easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (with_body) {
    // With the size given, curl does not look for a terminating NUL, so bodies may contain zero
    // bytes.
    curl().easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
    // curl keeps this pointer and does not copy the bytes, so request_.body must stay untouched
    // until the hop is over.
    curl().easy_setopt(easy_, CURLOPT_POSTFIELDS, request_.body.data());
  }

  for (const auto& header : request_.headers) {
    // A line break would end the field early and start another one, and a colon in the name would
    // move the point where name and value are split.
    if (header.name.empty() || has_line_break(header.name) || has_line_break(header.value) ||
        header.name.find(':') != std::string::npos)
      return Error(Error::Kind::Other, request_.url, "invalid header field");
    // "Name;" is curl's way of sending a field with an empty value.
    const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    header_list_ = curl().slist_append(header_list_, line.c_str());
  }
  // No 100-continue round trip, and no form content type the caller did not ask for.
  header_list_ = curl().slist_append(header_list_, "Expect:");
  if (with_body && !request_.headers.contains("content-type"))
    header_list_ = curl().slist_append(header_list_, "Content-Type:");
  // The list is not copied, so it stays in header_list_ until the next prepare_hop or the
  // destructor.
  curl().easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);

  // The silence limit counts from the start of the hop, so a server that never answers is noticed
  // too.
  last_activity_ = Clock::now();
  return std::nullopt;
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  transfer->last_activity_ = Clock::now();
  // This may set too_large_, when the blank line ends a head that announces too long a body, so
  // the flag is read only afterwards.
  transfer->header_line(std::string_view(data, size * count));
  // Returning less than was given stops the transfer (curl reports a write error).
  return transfer->too_large_ ? 0 : size * count;
}

// The filter is asked here, on the address curl is about to connect to, so a name that resolves
// to another address than it did before, or a redirect to any name, is judged on what is reached.
curl_socket_t Transfer::open_socket(void* self, curlsocktype purpose, curl_sockaddr* address) {
  auto* transfer = static_cast<Transfer*>(self);
  if (purpose == CURLSOCKTYPE_IPCXN) {
    const auto target = socket_address_of(*address);
    if (!target || !transfer->options_->address_filter(*target)) {
      // Kept for the message in hop_done. A refusal does not end the hop by itself, as curl may go
      // on to another address of the same host.
      transfer->refused_address_ = target ? target->to_string() : "an address of another family";
      return CURL_SOCKET_BAD;
    }
  }
  // Close-on-exec keeps the connection from leaking into programs the process starts. The
  // descriptor belongs to curl from here on.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Takes one line of the head at a time, as curl delivers it, with its line ending. Fields gather
// in fields_ until a blank line hands them to head_complete.
void Transfer::header_line(std::string_view line) {
  if (line.starts_with("HTTP/")) {  // a new answer: an interim one or a redirect may precede
    fields_.clear();
    return;
  }
  const std::string_view content = trim(line);
  if (content.empty()) {
    head_complete();
    return;
  }
  // Looks at the untrimmed line, since content has lost the leading blank that marks a
  // continuation. "X-A: one" followed by "  two" gives the value "one two".
  if ((line.front() == ' ' || line.front() == '\t') && !fields_.empty()) {
    fields_.back().value += " " + std::string(content);  // obsolete line folding
    return;
  }
  const auto colon = content.find(':');
  if (colon == std::string_view::npos) return;
  // Splits at the first colon only, so the colons inside a URL or a time stay in the value.
  fields_.push_back(
      Header{std::string(trim(content.substr(0, colon))), std::string(trim(content.substr(colon + 1)))});
}

// Runs at the blank line after a head and decides what becomes of the answer: skipped as interim,
// marked as a redirect to follow, or accepted as the final one.
void Transfer::head_complete() {
  long status = 0;
  curl().easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  // Its fields stay in fields_ for the moment; the next status line clears them.
  if (status >= 100 && status < 200) return;  // interim answer; the real one follows
  head_.status = static_cast<int>(status);
  head_.headers.clear();
  for (auto& field : fields_) head_.headers.append(std::move(field.name), std::move(field.value));
  fields_.clear();
  char* effective = nullptr;
  curl().easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
  head_.url = effective ? effective : request_.url;
  // With an Accept-Encoding of its own, the transport decodes every coding it knows and fails
  // the body on any other.
  head_.decoded = options_->decode_content && head_.content_coded();

  auto location = head_.headers.get("location");
  // A redirect without a Location is an ordinary answer, and so is any redirect when max_redirects
  // is 0. With a higher limit, going over it is an error instead, raised in follow_redirect.
  if (options_->max_redirects > 0 && followable(head_.status) && location && !location->empty()) {
    following_ = true;  // its body is dropped; the next hop starts when this one ends
    return;
  }
  head_done_ = true;
  // These answers may carry a Content-Length although no body follows, so it must not be held
  // against the limit.
  const bool has_body = request_.method != "HEAD" && head_.status != 204 && head_.status != 304;
  if (mode_ == Mode::Whole && has_body) {
    const auto announced = head_.content_length();
    if (announced && *announced > body_limit_) too_large_ = true;  // refused before it comes
  }
  // The stream's caller resumes as soon as the head is known, before the body. The ResponseStream
  // shares ownership of this transfer, which therefore has to be held by a shared_ptr.
  if (mode_ == Mode::Stream && head_waiter_) {
    auto multi = multi_.lock();
    if (!multi) return;
    head_waiter_.complete(ResponseStream(std::move(multi), shared_from_this(), head_));
  }
}

std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  const std::size_t length = size * count;
  transfer->last_activity_ = Clock::now();
  // Reporting the bytes as taken lets the redirect's answer end normally.
  if (transfer->following_) return length;
  if (transfer->mode_ == Mode::Whole) {
    // Written as a subtraction so that a huge length cannot overflow a sum; body_ never grows past
    // the limit, so the difference cannot wrap either. With a limit of 10 and 8 bytes held, a
    // piece of 2 fits and one of 3 stops the transfer.
    if (length > transfer->body_limit_ - transfer->body_.size()) {
      transfer->too_large_ = true;
      return 0;  // stops the transfer
    }
    transfer->body_.append(data, length);
    return length;
  }
  // Tested before appending, so the buffer can pass the limit by one piece: with a limit of 100
  // and 90 held, a piece of 50 is still taken, and the next one pauses.
  if (transfer->incoming_.size() >= transfer->options_->stream_buffer_limit) {
    transfer->paused_ = true;  // curl keeps this piece and offers it again on unpause
    return CURL_WRITEFUNC_PAUSE;
  }
  transfer->incoming_.append(data, length);
  if (transfer->chunk_waiter_) transfer->hand_over(transfer->chunk_waiter_);
  return length;
}

bool Transfer::hop_done(CURLcode code) {
  if (finished_) return false;
  // The order of these checks matters. A transfer stopped by our own callbacks reaches us as a
  // plain curl error, so our own reasons are looked at before the general case.
  if (too_large_) {
    finish(Error(Error::Kind::BodyTooLarge, request_.url,
                 fmt::format("body over the limit of {} bytes", body_limit_)));
    return false;
  }
  // Both conditions are needed: an address may have been refused and another one of the same host
  // then reached.
  if (code == CURLE_COULDNT_CONNECT && !refused_address_.empty()) {
    finish(Error(Error::Kind::Connect, request_.url,
                 fmt::format("the connection to {} is not allowed", refused_address_)));
    return false;
  }
  if (code != CURLE_OK) {
    finish(error_from_curl(code, error_buffer_, request_.url));
    return false;
  }
  if (following_) {
    // curl resolves the Location against the hop's URL once the hop is over.
    char* location = nullptr;
    curl().easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location);
    if (!location || !*location) {
      finish(Error(Error::Kind::Protocol, request_.url, "redirect without a usable location"));
      return false;
    }
    // Copied at once, because the string belongs to the handle and does not outlive its next use.
    redirect_to_ = location;
    if (auto error = follow_redirect()) {
      finish(std::move(*error));
      return false;
    }
    return true;
  }
  if (!head_done_) {  // an answer that never ended its head (should not happen with HTTP/1.x)
    finish(Error(Error::Kind::Protocol, request_.url, "answer without a complete head"));
    return false;
  }
  finish_ok();
  return false;
}

std::optional<Error> Transfer::follow_redirect() {
  // With a limit of 3 the third redirect is still followed, and the fourth fails.
  if (++redirects_ > options_->max_redirects) return Error(Error::Kind::TooManyRedirects, redirect_to_);
  const auto from = url_parts(request_.url);
  const auto to = url_parts(redirect_to_);
  if (!from || !to) return Error(Error::Kind::InvalidUrl, redirect_to_, "redirect to an invalid URL");
  if (to->scheme != "http" && to->scheme != "https")
    return Error(Error::Kind::Protocol, redirect_to_, "redirect to an unsupported scheme");
  if (from->scheme == "https" && to->scheme == "http")
    return Error(Error::Kind::Protocol, redirect_to_, "redirect from https to http refused");

  // The fields leave request_ for good, so a later redirect back to the first origin does not
  // bring them back.
  if (!same_origin(*from, *to)) {
    // Names are collected first, since removing fields while looping over them would disturb the
    // loop.
    std::vector<std::string> dropped;
    for (const auto& header : request_.headers)
      if (header.sensitive || header_name_equals(header.name, "authorization") ||
          header_name_equals(header.name, "cookie") || header_name_equals(header.name, "proxy-authorization"))
        dropped.push_back(header.name);
    for (const auto& name : dropped) request_.headers.remove(name);
  }
  const int status = head_.status;
  // A 303 turns everything but HEAD into a GET, while 301 and 302 do so for POST only. A PUT
  // answered with 302 is sent again as a PUT with its body, and 307 and 308 never change the
  // method.
  const bool to_get = (status == 303 && request_.method != "HEAD") ||
                      ((status == 301 || status == 302) && request_.method == "POST");
  if (to_get) {
    request_.method = "GET";
    request_.body.clear();
    request_.headers.remove("content-type");
    request_.headers.remove("content-length");
  }
  request_.url = redirect_to_;
  return std::nullopt;
}

void Transfer::finish_ok() {
  finished_ = true;
  stall_timer_.cancel();
  if (mode_ == Mode::Whole) {
    Response response;
    static_cast<ResponseHead&>(response) = std::move(head_);
    response.body = std::move(body_);
    whole_waiter_.complete(std::move(response));
    return;
  }
  if (head_waiter_) {  // an answer with no body: its head came with the end (cannot normally)
    if (auto multi = multi_.lock())
      head_waiter_.complete(ResponseStream(std::move(multi), shared_from_this(), head_));
  }
  // A reader waits only while incoming_ is empty, so reporting the end here loses no bytes. If
  // bytes are left, no reader is waiting, and take_chunk hands them out before the end.
  if (chunk_waiter_) chunk_waiter_.complete(std::optional<Chunk>());
}

// The first outcome wins. All three waiters are completed because completing one that holds no
// caller does nothing.
void Transfer::finish(Error error) {
  if (finished_) return;
  finished_ = true;
  stall_timer_.cancel();
  whole_waiter_.complete(std::unexpected(error));
  head_waiter_.complete(std::unexpected(error));
  chunk_waiter_.complete(std::unexpected(error));
  // Kept for a stream reader that comes back later; take_chunk reports it once the buffered bytes
  // are gone.
  failure_ = std::move(error);
}

void Transfer::hand_over(Waiter<ChunkResult>& waiter) {
  Chunk chunk = std::move(incoming_);
  incoming_ = std::move(spare_);
  // The spare comes back with the reader's old bytes in it, which must not be delivered again.
  incoming_.clear();
  spare_ = Chunk();
  waiter.complete(std::optional<Chunk>(std::move(chunk)));
}

bool Transfer::take_chunk(Waiter<ChunkResult> waiter, Chunk spare) {
  // Only the second reader fails; the first keeps waiting undisturbed.
  if (chunk_waiter_) {
    waiter.complete(std::unexpected(Error(Error::Kind::Other, request_.url, "concurrent read")));
    return false;
  }
  spare_ = std::move(spare);
  // Looked at before finished_, so bytes that arrived ahead of a failure or the end are still
  // delivered.
  if (!incoming_.empty()) {
    hand_over(waiter);
    return paused_ && !finished_;
  }
  if (finished_) {
    spare_ = Chunk();
    if (failure_) {
      waiter.complete(std::unexpected(*failure_));
    } else {
      waiter.complete(std::optional<Chunk>());
    }
    return false;
  }
  chunk_waiter_ = std::move(waiter);
  return paused_;
}

void Transfer::resumed() {
  paused_ = false;
  // The silence during a pause was the consumer's doing, so the limit starts again from now.
  last_activity_ = Clock::now();
  watch_stall();
}

// At most one wait is pending, and arriving data does not move it. With a limit of 30 s armed at 0
// and data at 20 s, the timer fires at 30 s, stalled() sees 10 s of silence and says no, and
// arming again then aims at 50 s.
void Transfer::watch_stall() {
  const auto silence = limit(options_->read_timeout);
  if (!silence || stall_armed_ || finished_) return;
  stall_armed_ = true;
  stall_timer_.expires_at(last_activity_ + *silence);
  stall_timer_.async_wait(
      asio::bind_executor(strand_, [self = weak_from_this(), multi = multi_](boost::system::error_code ec) {
        auto transfer = self.lock();
        if (!transfer) return;
        // Cleared before the error check, so that a cancelled wait can be armed again too.
        transfer->stall_armed_ = false;
        if (ec) return;
        if (auto m = multi.lock()) m->check_stall(transfer);
      }));
}

bool Transfer::stalled() const {
  const auto silence = limit(options_->read_timeout);
  return silence && !paused_ && !finished_ && Clock::now() - last_activity_ >= *silence;
}

}  // namespace http_client::detail
