#pragma once

#include <filesystem>
#include <vector>

namespace content {

// What the start-up cleanup learns of a record's file. Only a file that is really gone (its
// folder is there, the file is not) is Missing; a folder that is absent (an unmounted drive),
// a dangling link or any other failure of stat tells nothing about the media.
struct MediaFile {
  enum State { Present, Missing, Unknown };
  State state;
  int error = 0;  // errno of an Unknown probe
};

// What stat tells of each path, in the order given. A folder of many of the paths is read once:
// a name it lists as a regular file is there without a stat of its own; any other path (a
// link, a name the listing lacks, a folder that cannot be read, one of a few paths in its
// folder) is probed on its own.
std::vector<MediaFile> probe_media_files(const std::vector<std::filesystem::path>& paths);

}  // namespace content
