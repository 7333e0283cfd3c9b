// The User Area editor on the form: the free EEPROM space as one text in Memo1, read, written whole with
// zero bytes behind the text, and cleared. The rules are the operations' (operations.h).
#include "configurator/core/configurator.h"
#include "configurator/core/cp1251.h"

namespace configurator {

using namespace form_names;

void Configurator::N6Click() {
  Guarded([&] { ReadUserArea(); });
}

void Configurator::ReadUserArea() {
  const UserAreaRead read = configurator::ReadUserArea(Open());
  // The size box comes ahead of the caption, the read's failure after it.
  if (read.result.sizeFailure) {
    const CallFailure& failure = *read.result.sizeFailure;
    ShowError("Ошибка при чтении размера UA", failure.status, failure.detail);
  }
  ShowUserAreaSize(read.size);
  Result rest = read.result;
  rest.sizeFailure.reset();
  Show(rest);
  view_.SetText(kUserAreaMemo, Cp1251ToUtf8(read.Text()));
}

void Configurator::N4Click() {
  Guarded([&] { WriteUserArea(); });
}

void Configurator::WriteUserArea() {
  // The size read and the write are one change: another process may move the area in between.
  const ChangeLockHold lock(*this);
  if (!lock.Held()) return;
  Show(WriteUserAreaText(Open(), view_.GetText(kUserAreaMemo)));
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
  Show(configurator::ClearUserArea(Open(), [&] { view_.SetText(kUserAreaMemo, ""); }));
}

}  // namespace configurator
