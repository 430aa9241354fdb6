// A local service for the client tests: a fake service API over TLS with a test CA, and the
// client's settings pointed at it (its host as both candidates, short time limits).
#pragma once

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "fake_service/fake_service.hpp"
#include "runtime/runtime.hpp"
#include "service_api/endpoint.hpp"
#include "service_records/item_cfg.hpp"
#include "test_support/start.hpp"

namespace service_api::test {

using namespace std::chrono_literals;

// Settings that trust `ca`, use no proxy and give up quickly.
inline ApiSettings local_settings(const test_http::TestCa& ca, std::vector<std::string> candidates,
                                  std::string fallback) {
  ApiSettings settings;
  settings.candidate_hosts = std::move(candidates);
  settings.fallback_host = std::move(fallback);
  settings.ca_file = ca.ca_file();
  settings.probe_timeout = 2s;
  settings.probe_proxy = http_client::Proxy::off();
  settings.connect_timeout = 5s;
  settings.request_timeout = 5s;
  return settings;
}

class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() : ca(test_http::TestCa::create()), service(ca) {
    service.serve_app("prod", "app-1");
    set_api_settings(local_settings(ca, {service.host(), service.host()}, service.host()));
    clear_api_host_cache();
  }
  ~ServiceTest() override {
    set_api_settings(ApiSettings::from_build());
    clear_api_host_cache();
  }

  static service_records::DrmCfg drm(std::string app_id = "app-1",
                                     std::optional<std::string> env = std::nullopt) {
    service_records::DrmCfg cfg;
    cfg.app_id = std::move(app_id);
    cfg.user_id = "user-1";
    cfg.env = std::move(env);
    return cfg;
  }

  test_http::TestCa ca;
  fake_service::FakeService service;
};

using test_support::sync;

}  // namespace service_api::test
