// The User Area editor: the free EEPROM space as one text in Memo1, read, written whole with zero bytes
// behind the text, and cleared.
#include <vector>

#include "configurator/core/configurator.h"
#include "configurator/core/cp1251.h"

namespace configurator {

using namespace form_names;

void Configurator::N6Click() {
  Guarded([&] { ReadUserArea(); });
}

void Configurator::ReadUserArea() {
  DWORD size = 0;
  FT_STATUS status = library_.FT_EE_UASize(state_.hPort, &size);
  if (status != FT_OK) ShowError("Ошибка при чтении размера UA", status);
  ShowUserAreaSize(size);

  // One zero byte more than the area, so the shown text always ends inside the buffer; counted in
  // size_t so the largest size cannot wrap to an empty buffer.
  std::vector<UCHAR> buffer(static_cast<std::size_t>(size) + 1, 0);
  DWORD count = 0;
  status = library_.FT_EE_UARead(state_.hPort, buffer.data(), size, &count);
  if (status != FT_OK) {
    ShowError("Ошибка при чтении данных из UA", status);
    // What a failed call may have left in the buffer is not the area's content.
    std::fill(buffer.begin(), buffer.end(), 0);
  }
  view_.SetText(kUserAreaMemo, Cp1251ToUtf8(reinterpret_cast<const char*>(buffer.data())));
}

void Configurator::N4Click() {
  Guarded([&] { WriteUserArea(); });
}

void Configurator::WriteUserArea() {
  // The size read and the write are one change: another process may move the area in between.
  const ChangeLockHold lock(*this);
  if (!lock.Held()) return;
  DWORD size = 0;
  bool refused = false;
  const FT_STATUS sizeStatus = library_.FT_EE_UASize(state_.hPort, &size);
  if (sizeStatus != FT_OK) {
    ShowError("Ошибка при чтении размера UA", sizeStatus);
    refused = true;
  }
  const auto text = Utf8ToCp1251(view_.GetText(kUserAreaMemo));
  if (!text) {
    ShowError("Поле \"User Area\" содержит символ, которого нет в кодовой странице Windows-1251", 0);
    return;
  }
  std::size_t length = text->size();
  if (length > size) {
    ShowError("Размер текста больше, чем свободное место в User Area", 0);
    length = 0;
  }
  if (length == 0 || refused) return;

  std::vector<UCHAR> buffer(size, 0);
  std::copy(text->begin(), text->end(), buffer.begin());
  const FT_STATUS status = library_.FT_EE_UAWrite(state_.hPort, buffer.data(), size);
  if (status != FT_OK) {
    ShowError("Ошибка при записи в UA", status);
  } else {
    dialogs_.Show(BoxKind::Done, "Данные успешно записаны в UA");
  }
}

void Configurator::N5Click() {
  Guarded([&] { ClearUserArea(); });
}

void Configurator::ClearUserArea() {
  if (!dialogs_.Show(BoxKind::ConfirmClear, "Вы действительно ходите удалить всю информацию из User Area?")) {
    return;
  }
  const ChangeLockHold lock(*this);
  if (!lock.Held()) return;
  DWORD size = 0;
  FT_STATUS status = library_.FT_EE_UASize(state_.hPort, &size);
  if (status != FT_OK) {
    ShowError("Ошибка при чтении размера UA", status);
    return;
  }
  std::vector<UCHAR> buffer(size, 0);
  view_.SetText(kUserAreaMemo, "");
  status = library_.FT_EE_UAWrite(state_.hPort, buffer.data(), size);
  if (status != FT_OK) {
    ShowError("Ошибка при очистке UA", status);
  } else {
    dialogs_.Show(BoxKind::Done, "Информация из User Area была удалена");
  }
}

}  // namespace configurator
