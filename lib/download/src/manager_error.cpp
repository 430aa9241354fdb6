/*
 * Words the errors of opening and of using the download manager, once as a message and once as a
 * debug form that names the alternative. Each function visits the variant with one lambda per
 * alternative, so a new alternative needs a lambda in both functions of its type before the code
 * compiles. A queue error passes through to_string unchanged, while debug wraps it in Queue(...).
 */
#include "download/manager_error.hpp"

#include "base/overloaded.hpp"
#include "base/quote.hpp"

namespace download {

// For the root directory the message reads: download directory has no parent: /
std::string OpenError::to_string() const {
  return std::visit(
      base::Overloaded{
          [](const NoParentDirectory& e) { return "download directory has no parent: " + e.dir.string(); },
          [](const Queue& e) { return e.to_string(); },
      },
      value());
}

std::string OpenError::debug() const {
  return std::visit(base::Overloaded{
                        [](const NoParentDirectory& e) {
                          return "NoParentDirectory(" + base::debug_quote(e.dir.string()) + ")";
                        },
                        [](const Queue& e) { return "Queue(" + e.debug() + ")"; },
                    },
                    value());
}

std::string ManagerError::to_string() const {
  return std::visit(base::Overloaded{
                        [](const Queue& e) { return e.to_string(); },
                        [](const Unavailable&) { return std::string("download manager unavailable"); },
                        [](const CalledFromListener&) {
                          // Built as a std::string because std::visit needs the same return type
                          // from every lambda.
                          return std::string("download command called from a download listener");
                        },
                    },
                    value());
}

std::string ManagerError::debug() const {
  return std::visit(base::Overloaded{
                        [](const Queue& e) { return "Queue(" + e.debug() + ")"; },
                        [](const Unavailable&) { return std::string("Unavailable"); },
                        [](const CalledFromListener&) { return std::string("CalledFromListener"); },
                    },
                    value());
}

}  // namespace download
