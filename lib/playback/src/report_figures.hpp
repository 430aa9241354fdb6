// The figures the progress and the finish report share, and the run's log item that keeps them
// for a report that never arrives.
#pragma once

#include "playback/session.hpp"

namespace playback {

// Who watched what, and how far: the report's caller, media and progress figures.
template <class Report>
void set_report_figures(Report& report, const PlaybackSession& session, const CallerIdentity& identity,
                        Duration position, Duration duration) {
  report.app_id = identity.app_id;
  report.user_id = identity.user_id;
  report.user_data = session.user_data();
  report.media_url = std::string(identity.report_media_url().href());
  report.progress = session.playback_progress();
  report.position = position;
  report.duration = duration;
}

template <class Report>
void copy_report_figures(service_records::OfflinePlaybackLogItem& item, const Report& report) {
  item.position = report.position;
  item.duration = report.duration;
  item.progress = report.progress;
}

}  // namespace playback
