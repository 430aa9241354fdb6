#pragma once

#include <SQLiteCpp/Exception.h>

#include "db_util/error.hpp"

namespace db_util {

inline Error from_sqlite(const SQLite::Exception& e) {
  int code = e.getErrorCode();
  int extended = e.getExtendedErrorCode();
  // SQLiteCpp reports its own misuse (no such column index, ...) with code -1.
  if (code < 0) code = extended = 1;
  return Error::database(code & 0xff, extended, e.what());
}

}  // namespace db_util
