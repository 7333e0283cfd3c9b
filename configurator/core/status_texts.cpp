/*
 * Turns a library status into the tail of an error message by a table lookup.
 */
#include "configurator/core/status_texts.h"

namespace configurator {

// The position is the status code, so an entry added or moved shifts the texts of the codes after
// it.
const std::array<std::string_view, 19> kStatusTexts = {
    "",
    ": invalid handle",
    ": устройство не найдено",
    ": устройство не открыто",
    ": ошибка ввода/вывода",
    ": insufficient resources",
    ": неверный параметр",
    ": неверная скорость",
    ": device not opened for erase",
    ": device not opened for write",
    ": ошибка записи устройства",
    ": ошибка чтения EEPROM",
    ": ошибка записи EEPROM",
    ": ошибка очистки EEPROM",
    ": EEPROM не найдена",
    ": EEPROM незапрограммирована",
    ": неверные агрументы",
    ": команда не поддерживается",
    ": нераспознанная ошибка",
};

std::string_view StatusText(FT_STATUS status) {
  // FT_OTHER_ERROR is the table's last index, and FT_STATUS is unsigned, so the index stays inside
  // the table.
  return kStatusTexts[status > FT_OTHER_ERROR ? FT_OTHER_ERROR : status];
}

std::string ErrorText(std::string_view message, FT_STATUS status) {
  std::string text(message);
  text += StatusText(status);
  return text;
}

}  // namespace configurator
