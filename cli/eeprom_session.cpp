#include "cli/eeprom_session.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "cli/commands.h"
#include "cli/detail.h"
#include "cli/eeprom_image.h"
#include "cli/signals.h"
#include "common/file_write.h"
#include "configurator/core/cp1251.h"

namespace cli {

using configurator::BoxKind;

void PrintPendingWriteBack(std::ostream& err, const std::string& key, int adapterIndex,
                           const std::string& backendArgs) {
  if (const auto pending = FindPendingWriteBack(key))
    err << common::PendingWriteBackNotice(*pending, adapterIndex, backendArgs);
}

bool AskYesNo(Console& console) {
  console.err << "  Yes/No [y/N]: " << std::flush;
  std::string answer;
  std::getline(*console.in, answer);
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "д" ||
         answer == "Д" || answer == "да" || answer == "Да";
}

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
      failureTexts.push_back(text);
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
    console_.err << "  -> Yes (" << (risk ? confirmRiskFlag : confirmClearFlag) << ")\n";
    return true;
  }
  if (console_.interactive && console_.in != nullptr && !holding_) {
    if (AskYesNo(console_)) return true;
    declined = true;
    return false;
  }
  console_.err << "  -> No: not a terminal, and " << (risk ? confirmRiskFlag : confirmClearFlag)
               << " was not given (it answers Yes)\n";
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
  failureTexts.clear();
  reports.clear();
  declined = false;
  declinedForWantOfFlag = false;
}

Session::Session(adapter::AdapterLibrary& library, Console& console)
    : library_(library), console_(console), dialogs_(console), form_(library, view_, dialogs_) {
  form_.SetChangeLockWaitNotice([this](common::AdapterUse holder) {
    lockWaited_ = true;
    console_.err << common::AdapterLockWaitText(holder) << '\n' << std::flush;
  });
}

Session::~Session() {
  if (locked_) form_.ReleaseChangeLock();
  form_.OnClose();
}

bool Session::LockForChange() {
  if (locked_) return true;
  lockWaited_ = false;
  dialogs_.ResetCounts();
  if (!form_.HoldChangeLock()) {
    dialogs_.ResetCounts();
    return false;
  }
  locked_ = true;
  if (lockWaited_) {
    // Read what the other process left, quietly: a failure here shows again where it matters.
    dialogs_.Hold();
    form_.N1Click();
    dialogs_.Drop();
    dialogs_.ResetCounts();
  }
  return true;
}

// The configurator opens the four positions its menu has; the command line opens any listed position the
// same way: the port, the adapter's type, then the reads of its descriptor and User Area.
void Session::OpenBeyondTheMenu(int index, bool forChange) {
  char description[64] = {};
  if (library_.FT_ListDevices(reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)), description,
                              FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION) == FT_OK) {
    description[sizeof description - 1] = 0;
    description_ = description;
  }
  FT_HANDLE handle = nullptr;
  const FT_STATUS status = library_.FT_Open(index, &handle);
  if (status != FT_OK) {
    form_.ShowError("Ошибка при открытии порта", status);
    return;
  }
  auto& state = form_.State();
  state.hPort = handle;
  DWORD id = 0;
  char serialNumber[64] = {};
  char listed[64] = {};
  library_.FT_GetDeviceInfo(handle, &state.DeviceType, &id, serialNumber, listed, nullptr);
  state.DeviceType = configurator::FormDeviceType(state.DeviceType);
  if (forChange && !form_.HoldChangeLock()) return;
  form_.N1Click();
  form_.N6Click();
}

bool Session::Open(int index, bool showReads, bool forChange) {
  index_ = index;
  form_.OnCreate();
  dialogs_.Hold();
  if (index >= 0 && index < static_cast<int>(form_.State().DeviceNames.size())) {
    description_ = form_.State().DeviceNames[static_cast<std::size_t>(index)].data();
    form_.OpenDevice(index, forChange);
  } else {
    OpenBeyondTheMenu(index, forChange);
  }
  const bool open = Handle() != nullptr;
  locked_ = open && forChange && form_.ChangeLockHeld();
  if (open) PrintPendingWriteBack(console_.err, AdapterKey(), index, console_.backendArgs);
  if (open && forChange && !locked_) {
    // The lock's error box, which nothing may be changed without.
    dialogs_.Release();
    dialogs_.ResetCounts();
    return false;
  }
  if (open && !showReads) {
    dialogs_.Drop();
  } else {
    dialogs_.Release();
  }
  dialogs_.ResetCounts();
  return open;
}

std::string Session::Description() const { return configurator::Cp1251ToUtf8(description_); }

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
  const std::filesystem::path saved = SaveBackup(image, index_, Description(), error);
  if (saved.empty()) {
    form_.ShowError("Резервная копия не сохранена: " + error, 0);
    console_.err << "EEPROM не изменена; --no-backup пропускает резервную копию\n";
    return false;
  }
  lastBackup_ = saved;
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

std::vector<UCHAR> Content(std::vector<UCHAR> bytes) {
  while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
  return bytes;
}

std::optional<DWORD> UserAreaSize(Session& session) {
  DWORD size = 0;
  if (session.Library().FT_EE_UASize(session.Handle(), &size) != FT_OK) return std::nullopt;
  return size;
}

void TestHoldBeforeWriteBack(Console& console) {
  if (std::getenv("QUORIN7BOX_TEST_HOLD_BEFORE_UA_WRITE_BACK") == nullptr) return;
  console.err << "[test] descriptor written, holding before the User Area write-back" << std::endl;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (StopSignalGuard::Pending() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int StoppedAfterChange(Console& console, int signal, bool changeDone) {
  console.err << (changeDone ? "Изменение EEPROM завершено; " : "") << "команда остановлена сигналом "
              << StopSignalName(signal) << '\n';
  return StopExitCode(signal);
}

}  // namespace cli
