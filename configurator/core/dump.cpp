// The hidden raw dump: the key sequence in Edit1 that shows Button1, and the EEPROM words written as text
// lines into the dump file.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "configurator/core/configurator.h"
#include "configurator/core/cp1251.h"

namespace configurator {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// A byte of a character field: 0x0A would break the line, so it is written as 0x0B.
char DumpChar(unsigned byte) { return static_cast<char>(byte == 0x0A ? 0x0B : byte); }

}  // namespace

void Configurator::Edit1KeyPress(char32_t key) {
  Guarded([&] {
    auto& window = state_.KeyWindow;
    std::move(window.begin() + 1, window.end(), window.begin());
    window.back() = key;
    if (std::equal(window.begin(), window.end(), kDumpKeySequence.begin(), kDumpKeySequence.end())) {
      view_.SetVisible("Button1", !view_.GetVisible("Button1"));
    }
  });
}

void Configurator::Button1Click() {
  Guarded([&] { Dump(); });
}

void Configurator::Dump() {
  if (state_.hPort == nullptr) {
    dialogs_.Show(BoxKind::Done, "Нет открытого порта");
    return;
  }
  const unsigned count = state_.DeviceType == FT_DEVICE_2232C ? 128 : 64;
  const std::string name = state_.DumpFile.string();

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(state_.DumpFile.c_str(), "wb"));
  if (!file) {
    // Nothing is read from the adapter when there is nowhere to put it.
    ShowError("Ошибка при создании файла \"" + name + "\"", 0);
    return;
  }
  std::string text = *Utf8ToCp1251("Адрес\tСимвол\tЗначение(h)") + "\r\n";
  for (unsigned offset = 0; offset < count; ++offset) {
    WORD word = 0;
    if (library_.FT_ReadEE(state_.hPort, offset, &word) != FT_OK) continue;
    char number[16];
    std::snprintf(number, sizeof number, "%.2X\t", offset);
    text += number;
    text += DumpChar(word >> 8);
    text += DumpChar(word & 0xFF);
    std::snprintf(number, sizeof number, "\t%.4X\r\n", static_cast<unsigned>(word));
    text += number;
  }
  const bool written =
      std::fwrite(text.data(), 1, text.size(), file.get()) == text.size() && std::fflush(file.get()) == 0;
  if (!written) {
    ShowError("Ошибка при записи в файл \"" + name + "\"", 0);
    return;
  }
  // The file stays open until the report is dismissed.
  dialogs_.Show(BoxKind::Done, "Данные записаны в файл \"" + name + "\"");
}

}  // namespace configurator
