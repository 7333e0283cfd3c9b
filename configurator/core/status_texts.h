// The texts of the adapter library's status codes, as the error box appends them to its message.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "adapter/ftd2xx_types.h"

namespace configurator {

// Indexed by FT_STATUS 0..18. Entry 0 is empty; the others begin with ": " so they follow the message
// directly.
extern const std::array<std::string_view, 19> kStatusTexts;

// The text for `status`; any code above 18 gives entry 18 (": нераспознанная ошибка").
std::string_view StatusText(FT_STATUS status);

// The error box's text: `message` immediately followed by StatusText(status).
std::string ErrorText(std::string_view message, FT_STATUS status);

}  // namespace configurator
