/*
 * Runs one blocking HTTP exchange per http_call on a fresh libcurl handle, so no connection or
 * option carries over to the next call. While curl_easy_perform runs, libcurl hands the answer to
 * on_header and on_body, which write straight into the HttpAnswer that http_call returns. Lookups
 * on that answer rely on on_header having lowered the names.
 */
#include "http_client.hpp"

#include <algorithm>
#include <cctype>

#include <curl/curl.h>

namespace {

// The body may arrive in several pieces without a closing NUL, so each is appended by length.
// Returning any other count would make libcurl abort the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Gets one line per call, status line included: "Vary: origin\r\n" is stored as "vary" and
// "origin".
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* out) {
  std::string line(data, size * n);
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    static_cast<HttpAnswer*>(out)->headers.emplace_back(std::move(name), std::move(value));
  } else if (line.rfind("HTTP/", 0) == 0) {
    // A new status line starts another answer, as after an interim 100, so only the last answer's
    // headers stay.
    static_cast<HttpAnswer*>(out)->headers.clear();
  }
  return size * n;
}

}  // namespace

// The match is exact, so `name` must be in lower case; of repeated headers the first is returned.
std::optional<std::string> HttpAnswer::header(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (n == name) return v;
  }
  return std::nullopt;
}

bool HttpAnswer::has_cors_header() const {
  return std::any_of(headers.begin(), headers.end(),
                     [](const auto& h) { return h.first.rfind("access-control-", 0) == 0; });
}

HttpAnswer http_call(std::uint16_t port, const HttpCall& call) {
  HttpAnswer answer;
  CURL* curl = curl_easy_init();
  const std::string url = "http://" + call.address + ":" + std::to_string(port) + call.path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps proxy settings in the environment from diverting the loopback request.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // Long enough for a thousand commands of the queue on a machine busy with other tests.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  if (call.method == "OPTIONS" || call.method == "DELETE") curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
  if (call.body) {
    // libcurl keeps this pointer without copying, so the body must live until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(call.body->size()));
  }
  curl_slist* headers = nullptr;
  // A name with nothing after the colon removes the header libcurl would add by itself.
  headers = curl_slist_append(headers, "Expect:");
  for (const auto& h : call.headers) headers = curl_slist_append(headers, h.c_str());
  if (call.body && std::none_of(call.headers.begin(), call.headers.end(),
                                [](const std::string& h) { return h.rfind("Content-Type", 0) == 0; })) {
    headers = curl_slist_append(headers, "Content-Type:");  // none, unless the case names one
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
  answer.ok = curl_easy_perform(curl) == CURLE_OK;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}
