// Takes the data folder lock and holds it until its standard input closes. Prints "locked" once
// it holds the lock, or the refusal's text and exits with 3.
//
//   content_lock_holder <folder>

#include <unistd.h>

#include <cstdio>

#include "content/data_dir_lock.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto lock = content::DataDirLock::acquire(argv[1]);
  if (!lock) {
    std::printf("%s\n", lock.error().to_string().c_str());
    return 3;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  char byte = 0;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {}
  return 0;
}
