// How long the refresh waits before its next attempt.
#pragma once

#include <chrono>

#include "cert/settings.hpp"

namespace cert::detail {

class RefreshSchedule {
 public:
  using Duration = std::chrono::steady_clock::duration;
  explicit RefreshSchedule(const CertSettings& settings)
      : period_(settings.refresh_period),
        first_(settings.refresh_retry_first),
        max_(settings.refresh_retry_max) {}

  // The full period while the bundle in use is valid. While it is not (a bundle that came
  // expired would otherwise be served for a whole period), a shorter pause that doubles with
  // each attempt, bounded by the maximum and by the period.
  Duration next_wait(bool bundle_valid) {
    if (bundle_valid) {
      retry_ = Duration::zero();
      return period_;
    }
    retry_ = retry_ == Duration::zero() ? first_ : retry_ * 2;
    retry_ = std::min({retry_, max_, period_});
    return retry_;
  }

 private:
  Duration period_;
  Duration first_;
  Duration max_;
  Duration retry_ = Duration::zero();
};

}  // namespace cert::detail
