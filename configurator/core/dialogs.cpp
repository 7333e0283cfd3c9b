#include "configurator/core/dialogs.h"

namespace configurator {

std::string ExceptionText(std::string_view message) {
  std::string text(message);
  // Compared as an unsigned byte, so a message ending in a non-ASCII letter also gets its full stop.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
  return text;
}

}  // namespace configurator
