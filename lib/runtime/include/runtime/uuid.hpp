#pragma once

#include <string>

namespace runtime {

// A random version-4 UUID as 36 lowercase hyphenated characters, drawn from the
// operating system's cryptographic random source.
std::string uuid_v4();

}  // namespace runtime
