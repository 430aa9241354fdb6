// Opening a downloaded file with the desktop's default application of its type: what opens as a
// document opens, what would run as a program never reaches any application, whatever the
// desktop associates with it. GIO reads the desktop's settings once: the one test sets them first.
// And GIO's load, which comes with the first file or address handed over.

#include "session/default_handler.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gio_functions.hpp"
#include "test_support/temp_dir.hpp"

namespace desktop::session {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void write(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// A desktop whose default application for every type below is a script that writes each file
// it is given as a line of `opened`.
void make_desktop(const std::filesystem::path& dir, const std::filesystem::path& opened) {
  const auto applications = dir / "data" / "applications";
  std::filesystem::create_directories(applications);
  std::filesystem::create_directories(dir / "config");
  const auto script = dir / "opener.sh";
  write(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const std::vector<std::string> types = {"text/plain",
                                          "application/x-shellscript",
                                          "application/x-desktop",
                                          "application/x-executable",
                                          "application/x-ms-dos-executable",
                                          "application/x-msdownload",
                                          "application/x-java-archive",
                                          "text/x-python3",
                                          "application/zip"};
  std::string listed;
  for (const auto& type : types) listed += type + ";";
  write(applications / "test-opener.desktop", "[Desktop Entry]\nType=Application\nName=Opener\nExec=\"" +
                                                  script.string() + "\" %f\nMimeType=" + listed + "\n");
  std::ofstream mimeapps(dir / "config" / "mimeapps.list");
  mimeapps << "[Default Applications]\n";
  for (const auto& type : types) mimeapps << type << "=test-opener.desktop\n";
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
}

TEST(OpenFile, DocumentsOpenWithTheirApplicationProgramsNever) {
  TempDir dir;
  const auto opened = dir.path() / "opened.txt";
  make_desktop(dir.path(), opened);
  const auto files = dir.path() / "files";
  std::filesystem::create_directories(files);
  const std::string elf = std::string(
                              "\x7f"
                              "ELF\x02\x01\x01",
                              7) +
                          std::string(57, '\0');
  const struct {
    std::string name;
    std::string bytes;
    bool opens;
  } cases[] = {
      {"notes.txt", "shopping list\n", true},
      {"notes", "a plain text without a name that says so\n", true},
      {"archive.zip", std::string("PK\x03\x04", 4) + std::string(26, '\0'), true},
      {"payload.sh", "#!/bin/sh\nid\n", false},
      {"payload", "#!/bin/sh\nid\n", false},
      {"payload.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c id\n", false},
      {"tool.py", "import os\n", false},
      {"setup.exe", std::string("MZ\x90\0", 4) + std::string(60, '\0'), false},
      {"tool.jar", std::string("PK\x03\x04", 4) + std::string(26, '\0'), false},
      {"program", elf, false},
      // Text by descent, but what their handlers do is run or change something.
      {"hello.vbs", "WScript.Echo \"hi\"\n", false},
      {"site.url", "[InternetShortcut]\nURL=file:///usr/bin/id\n", false},
      {"settings.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\x]\n", false},
      {"tool.tcl", "puts hi\n", false},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    write(files / c.name, c.bytes);
    const auto result = open_file_with_default_handler(files / c.name);
    EXPECT_EQ(result.has_value(), c.opens) << c.name << ": " << (result ? "" : result.error());
    if (!c.opens && !result) {
      EXPECT_NE(result.error().find("a program is not opened"), std::string::npos) << c.name;
    }
    if (c.opens) expected.push_back((files / c.name).string());
  }
  // A file that is gone is an error too.
  EXPECT_FALSE(open_file_with_default_handler(files / "gone.txt"));

  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (lines_of(opened).size() < expected.size() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  // Launched one by one: a refused file that slipped through would be among them by now.
  std::this_thread::sleep_for(500ms);
  auto got = lines_of(opened);
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

// GIO is loaded on first use: a library that is missing, or that is not GIO, gives the reason,
// and no function of it is ever called through a null pointer.
TEST(GioLoad, FindsEveryFunctionOrNamesWhatIsMissing) {
  const struct {
    const char* soname;
    std::string error;  // empty: it loads
  } cases[] = {
      {"libgio-2.0.so.0", ""},
      {"libnothing-here.so.0", "cannot load GIO (libnothing-here.so.0): libnothing-here.so.0: cannot open"},
      // GObject's functions are there, GIO's are not.
      {"libgobject-2.0.so.0", "cannot load GIO (libgobject-2.0.so.0): it has no g_desktop_app_info_get_type"},
      {"libz.so.1", "cannot load GIO (libz.so.1): it has no g_object_unref"},
  };
  for (const auto& c : cases) {
    const auto loaded = load_gio_functions(c.soname);
    if (c.error.empty()) {
      EXPECT_TRUE(loaded) << c.soname << ": " << loaded.error();
    } else {
      ASSERT_FALSE(loaded) << c.soname;
      EXPECT_EQ(loaded.error().substr(0, c.error.size()), c.error);
    }
  }
}

}  // namespace
}  // namespace desktop::session
