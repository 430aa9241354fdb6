/*
 * Keeps a running server's certificate fresh: wait, download, store, reload, without end. After a
 * failed download the same bundle sets the next wait.
 */
#include "cert/acquire.hpp"
#include "cert/download.hpp"
#include "log/log.hpp"
#include "refresh_schedule.hpp"
#include "runtime/time.hpp"

namespace cert {

boost::asio::awaitable<void> refresh_certificate_task(std::filesystem::path cache_path,
                                                      TlsServerConfig config, CertBundle in_use,
                                                      StoreCertificate store) {
  // Read once, so later changes to the settings do not alter these waits, while each download
  // reads the settings anew.
  detail::RefreshSchedule schedule(*cert_settings());
  for (;;) {
    co_await runtime::sleep(schedule.next_wait(is_certificate_valid(in_use)));
    auto downloaded = co_await download_certificate(cache_path);
    if (!downloaded) continue;
    in_use = std::move(*downloaded);
    if (store) store(in_use);
    if (auto reloaded = config.reload(certs_pem(in_use), key_pem(in_use)); !reloaded)
      AGENT_LOG_ERROR("cert::refresh", "", logging::debug_field("e", reloaded.error()));
  }
}

}  // namespace cert
