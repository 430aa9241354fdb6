// Writes the pages' typed table of the commands (page_command_types()) to the file it is given.
// Both builds write the same text: it goes to a file of its own first and then takes the name.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "commands/page_types.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: page_command_types OUTPUT\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::error_code error;
  std::filesystem::create_directories(out.parent_path(), error);
  const auto temporary = out.string() + "." + std::to_string(::getpid());
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << desktop::page_command_types();
    if (!file.flush()) {
      std::fprintf(stderr, "page_command_types: cannot write %s\n", temporary.c_str());
      return 1;
    }
  }
  std::filesystem::rename(temporary, out, error);
  if (error) {
    std::fprintf(stderr, "page_command_types: %s: %s\n", out.c_str(), error.message().c_str());
    std::filesystem::remove(temporary, error);
    return 1;
  }
  return 0;
}
