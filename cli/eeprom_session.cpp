#include "cli/eeprom_session.h"

#include <iostream>

#include "cli/commands.h"
#include "cli/detail.h"
#include "cli/eeprom_image.h"
#include "configurator/core/cp1251.h"

namespace cli {

using configurator::BoxKind;

bool ConsoleDialogs::Show(BoxKind kind, const std::string& text) { return Show(kind, text, std::string()); }

bool ConsoleDialogs::Show(BoxKind kind, const std::string& text, const std::string& detail) {
  if (holding_) {
    held_.push_back({kind, text, detail});
  } else {
    Print({kind, text, detail});
  }
  switch (kind) {
    case BoxKind::Failure:
    case BoxKind::Exception:
      ++failures;
      return true;
    case BoxKind::Done:
      reports.push_back(text);
      return true;
    case BoxKind::ConfirmRisk:
    case BoxKind::ConfirmClear:
      break;
  }
  const bool risk = kind == BoxKind::ConfirmRisk;
  if (risk ? confirmRisk : confirmClear) {
    console_.err << "  -> Да (" << (risk ? confirmRiskFlag : confirmClearFlag) << ")\n";
    return true;
  }
  if (console_.interactive && console_.in != nullptr && !holding_) {
    console_.err << "  Да/Нет [y/N]: " << std::flush;
    std::string answer;
    std::getline(*console_.in, answer);
    if (answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "д" ||
        answer == "Д" || answer == "да" || answer == "Да") {
      return true;
    }
    declined = true;
    return false;
  }
  console_.err << "  -> Нет (ответ \"Да\" даёт флаг " << (risk ? confirmRiskFlag : confirmClearFlag) << ")\n";
  declined = true;
  declinedForWantOfFlag = true;
  return false;
}

void ConsoleDialogs::Print(const Box& box) {
  const std::string shown = box.kind == BoxKind::Exception ? configurator::ExceptionText(box.text) : box.text;
  console_.err << configurator::BoxLookOf(box.kind).caption << ": " << shown << '\n';
  PrintDetail(console_.err, box.detail);
}

void ConsoleDialogs::Release() {
  holding_ = false;
  for (const Box& box : held_) Print(box);
  held_.clear();
}

void ConsoleDialogs::Drop() {
  holding_ = false;
  held_.clear();
}

void ConsoleDialogs::ResetCounts() {
  failures = 0;
  reports.clear();
  declined = false;
  declinedForWantOfFlag = false;
}

Session::Session(adapter::AdapterLibrary& library, Console& console)
    : library_(library), console_(console), dialogs_(console), form_(library, view_, dialogs_) {}

Session::~Session() { form_.OnClose(); }

bool Session::Open(int index, bool showReads) {
  index_ = index;
  form_.OnCreate();
  dialogs_.Hold();
  form_.OpenDevice(index);
  const bool open = Handle() != nullptr;
  if (open && !showReads) {
    dialogs_.Drop();
  } else {
    dialogs_.Release();
  }
  dialogs_.ResetCounts();
  return open;
}

std::string Session::Description() const {
  if (index_ < 0 || index_ > 3) return {};
  return configurator::Cp1251ToUtf8(form_.State().DeviceNames[static_cast<std::size_t>(index_)].data());
}

bool Session::Backup(bool skip, const AdapterPart* known) {
  if (skip) return true;
  std::size_t failedOffset = 0;
  AdapterPart probed;
  FT_STATUS status = FT_OK;
  if (known == nullptr) {
    status = ProbeAdapterPart(library_, Handle(), DeviceType(), probed, failedOffset);
    known = &probed;
  }
  adapter::eeprom::Image image;
  if (status == FT_OK) status = ReadPartForBackup(library_, Handle(), *known, image, failedOffset);
  if (status != FT_OK) {
    form_.ShowError(
        "Резервная копия не сохранена: ошибка при чтении слова " + std::to_string(failedOffset) + " EEPROM",
        status);
    console_.err << "EEPROM не изменена; --no-backup пропускает резервную копию\n";
    return false;
  }
  std::string error;
  const std::filesystem::path saved =
      SaveBackup(image, index_, configurator::Cp1251ToUtf8(form_.State().DeviceNames[index_].data()), error);
  if (saved.empty()) {
    form_.ShowError("Резервная копия не сохранена: " + error, 0);
    console_.err << "EEPROM не изменена; --no-backup пропускает резервную копию\n";
    return false;
  }
  console_.err << "Резервная копия EEPROM: " << saved.string() << '\n';
  if (known->Words() == 0) PrintUnknownPart(console_.err, *known, image.size());
  dialogs_.ResetCounts();
  return true;
}

int Session::HandlerResult() {
  int result = kDone;
  if (dialogs_.failures > 0) {
    result = kFailure;
  } else if (dialogs_.declinedForWantOfFlag) {
    result = kUsage;
  } else if (dialogs_.declined) {
    result = kCancelled;
  }
  dialogs_.ResetCounts();
  return result;
}

}  // namespace cli
