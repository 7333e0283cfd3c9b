// The hidden raw dump: the key sequence in Edit1 that shows Button1, and the EEPROM words written as text
// lines into the dump file.
#include <algorithm>
#include <cstdio>
#include <ostream>

#include "common/file_messages.h"
#include "common/file_write.h"
#include "configurator/core/configurator.h"
#include "configurator/core/cp1251.h"

namespace configurator {

using namespace form_names;

namespace {

// A byte of a character field: 0x0A would break the line, so it is written as 0x0B.
char DumpChar(unsigned byte) { return static_cast<char>(byte == 0x0A ? 0x0B : byte); }

}  // namespace

void Configurator::Edit1KeyPress(char32_t key) {
  Guarded([&] {
    auto& window = state_.KeyWindow;
    std::move(window.begin() + 1, window.end(), window.begin());
    window.back() = key;
    if (std::equal(window.begin(), window.end(), kDumpKeySequence.begin(), kDumpKeySequence.end())) {
      view_.SetVisible(kDumpButton, !view_.GetVisible(kDumpButton));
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
  const auto count = static_cast<unsigned>(adapter::DefaultEepromWords(state_.DeviceType));
  const std::string name = state_.DumpFile.string();

  if (state_.DumpStream == nullptr) {
    // Nothing is read from the adapter when there is nowhere to put it. The box says why under the
    // configurator's text: a device, FIFO or folder under the name, a missing folder, one without write
    // permission or on a read-only file system.
    std::filesystem::path resolved;
    if (const common::WriteResult target = common::ResolveWriteTarget(state_.DumpFile, resolved); !target) {
      ShowError("Ошибка при создании файла \"" + name + "\"", 0,
                common::DescribeWriteFailure(target, state_.DumpFile, common::Language::Russian));
      return;
    }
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
  if (state_.DumpStream != nullptr) {
    std::ostream& out = *state_.DumpStream;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      ShowError("Ошибка при записи в стандартный вывод", 0);
      return;
    }
    dialogs_.Show(BoxKind::Done, "Данные записаны в стандартный вывод");
    return;
  }
  // Replaced whole: a reader never sees half a dump, and a link is followed to its file.
  if (const common::WriteResult written =
          common::WriteFileWhole(state_.DumpFile, text, common::WriteOptions{});
      !written) {
    ShowError("Ошибка при записи в файл \"" + name + "\"", 0,
              common::DescribeWriteFailure(written, state_.DumpFile, common::Language::Russian));
    return;
  }
  dialogs_.Show(BoxKind::Done, "Данные записаны в файл \"" + name + "\"");
}

}  // namespace configurator
