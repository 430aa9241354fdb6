// The web engine's processes load the request filter from a file; the program carries that file.
#pragma once

#include <span>

namespace desktop {

// The bytes of the request filter's shared object.
std::span<const unsigned char> request_filter_module();

}  // namespace desktop
