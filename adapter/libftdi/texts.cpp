/*
 * Builds the Russian messages shown when an adapter cannot be opened, a USB request fails or the
 * EEPROM content is rejected. OpenFailureText is the entry for a failed open: it handles missing
 * permission and a busy device itself and hands other libusb errors to TransferFailureText, which
 * picks a wording by error code. The functions keep no state; the single look outside is the
 * search of the disk for an installed udev rule, made when permission is missing.
 */
#include "adapter/libftdi/texts.h"

#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <span>

#include "adapter/libftdi/libftdi_library.h"
#include "common/russian_count.h"

namespace adapter::libftdi {

std::vector<std::string> DefaultUdevRuleCandidates() {
  std::vector<std::string> candidates = {std::string("/etc/udev/rules.d/") + kUdevRuleName};
#ifdef Q7_INSTALLED_UDEV_RULE
  candidates.push_back(Q7_INSTALLED_UDEV_RULE);
#endif
  candidates.push_back(std::string("/usr/lib/udev/rules.d/") + kUdevRuleName);
  candidates.push_back(std::string("/lib/udev/rules.d/") + kUdevRuleName);
  return candidates;
}

std::string FindInstalledUdevRule(const std::vector<std::string>& candidates) {
  // Order matters: the first existing path is the one named in the message, so the list runs from
  // the /etc copy to the system directories. An empty result means no rule was found.
  for (const std::string& path : candidates) {
    // With an error_code, a path that cannot be examined counts as not found instead of throwing
    // while an error message is being built.
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return path;
  }
  return {};
}

std::string NoPermissionText(const std::string& where, const std::string& installedRule) {
  const std::string reload = "sudo udevadm control --reload-rules && sudo udevadm trigger";
  if (!installedRule.empty()) {
    return "Нет прав на USB-адаптер " + where + ". Правило udev " + installedRule +
           " установлено, но ещё не действует: выполните " + reload +
           ", затем отключите и снова подключите адаптер (или войдите в систему заново).";
  }
  return "Нет прав на USB-адаптер " + where + ": не установлено правило udev " + kUdevRuleName +
         ". Установите его из исходников Quorin7Box: sudo cp " + kUdevRuleSource + " /etc/udev/rules.d/ && " +
         reload + ", затем отключите и снова подключите адаптер.";
}

std::string DeviceBusyText(const std::string& where) {
  return "USB-адаптер " + where +
         " занят другой программой (другим Quorin7Box или Ulvenstack, терминалом на его последовательном "
         "порту). Закройте её и повторите.";
}

std::string UnpluggedText(const std::string& what) {
  return "Не удалось " + what + ": адаптер отключён от USB.";
}

std::string StallText(const std::string& what) {
  return "Не удалось " + what +
         ": адаптер отверг запрос (stall, конечная точка USB остановлена). Адаптер подключён, но не "
         "выполняет "
         "команду; отключите и снова подключите его.";
}

std::string TimeoutText(const std::string& what, unsigned timeoutMs) {
  return "Не удалось " + what + ": адаптер не ответил за " + std::to_string(timeoutMs) +
         " мс (передача USB зависла). Адаптер подключён, но не отвечает; отключите и снова подключите его.";
}

// `what` must be an infinitive phrase, because each text puts it straight after "Не удалось";
// OpenFailureText passes "открыть USB-адаптер ...".
std::string TransferFailureText(const std::string& what, int libusbError, unsigned timeoutMs) {
  switch (libusbError) {
    case LIBUSB_ERROR_NO_DEVICE:
      return UnpluggedText(what);
    case LIBUSB_ERROR_PIPE:
      return StallText(what);
    case LIBUSB_ERROR_TIMEOUT:
      return TimeoutText(what, timeoutMs);
    default:
      // libusb_error_name is itself a forwarder from usb_libraries.cpp, so this branch needs
      // libusb to be loaded already.
      return "Не удалось " + what + ": ошибка USB " + libusb_error_name(libusbError) + ".";
  }
}

std::string OpenFailureText(int usbError, const ListedAdapter& listed, const std::vector<std::string>& rules,
                            unsigned timeoutMs) {
  const std::string where = Where(listed);
  switch (usbError) {
    case LIBUSB_ERROR_ACCESS:
      return NoPermissionText(where, FindInstalledUdevRule(rules));
    case LIBUSB_ERROR_BUSY:
      return DeviceBusyText(where);
    default:
      return TransferFailureText("открыть USB-адаптер " + where, usbError, timeoutMs);
  }
}

std::string NotProgrammedText(const eeprom::Layout& layout, const eeprom::Image& image) {
  const auto checksummed = std::span<const std::uint16_t>(image).first(layout.ChecksummedWords());
  // A blank part is told apart first, since its checksum would otherwise be reported as wrong. A
  // count of 0 also returns here, before the subtraction below could wrap.
  if (std::all_of(checksummed.begin(), checksummed.end(), [](std::uint16_t w) { return w == 0xFFFF; })) {
    return "EEPROM чистая (все слова 0xFFFF): адаптер работает с заводскими настройками.";
  }
  char word[8];
  // Names the last checksummed word by its index: a count of 64 gives "0x3F".
  std::snprintf(word, sizeof word, "0x%02zX", layout.ChecksummedWords() - 1);
  return std::string("Контрольная сумма EEPROM (слово ") + word +
         ") не сходится: адаптер работает с заводскими настройками.";
}

std::string PartText(std::size_t words) {
  return std::string(eeprom::PartName(words)) + ", " + common::WordsCount(words);
}

}  // namespace adapter::libftdi
