#pragma once

// For the tests of windows on a (virtual) display: a video clip made at test time and pictures
// of the screen for a person to look at.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace test_support {

// A 4 s VP8 clip with a key frame every second and a 440 Hz tone (Opus), as media of the service
// has sound: the web engine treats media with sound apart (autoplay). Made with ffmpeg under
// `dir`; empty when ffmpeg could not make it.
inline std::filesystem::path make_test_clip(const std::filesystem::path& dir) {
  const auto clip = dir / "clip.webm";
  const std::string command =
      "ffmpeg -loglevel error -f lavfi -i testsrc=size=320x180:rate=15 -f lavfi -i sine=frequency=440 -t 4 "
      "-c:v libvpx -deadline realtime -cpu-used 8 -b:v 200k -g 15 -c:a libopus -b:a 32k -y '" +
      clip.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return clip;
}

// A picture of the display's screen (its top left `size`, e.g. "1200x900", when given) as
// `folder`/`name`.png; false when it could not be taken.
inline bool screenshot(const std::filesystem::path& folder, const std::string& name,
                       const std::string& size = "") {
  const char* display = std::getenv("DISPLAY");
  if (!display) return false;
  std::filesystem::create_directories(folder);
  const std::string grab = "ffmpeg -loglevel error -f x11grab " +
                           (size.empty() ? "" : "-video_size " + size + " ") + "-i '" + display +
                           "' -frames:v 1 -y '" + (folder / (name + ".png")).string() + "'";
  return std::system(grab.c_str()) == 0;
}

}  // namespace test_support
