#include "i18n/main_page.hpp"

#include "i18n/messages.hpp"

namespace desktop {

// The table names are plain ASCII tags, a query value as they stand.
std::string main_page_path(std::string_view ui_locale) {
  return "index.html?locale=" + texts_locale(ui_locale);
}

}  // namespace desktop
