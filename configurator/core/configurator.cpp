// The main form's start-up and shut-down, the library version check, the channel controls and the two
// message routines every other part reports through.
#include "configurator/core/configurator.h"

#include <tuple>

#include "configurator/core/status_texts.h"

namespace configurator {

using namespace form_names;

Configurator::Configurator(adapter::AdapterLibrary& library, FormView& view, Dialogs& dialogs)
    : library_(library), view_(view), dialogs_(dialogs) {}

void Configurator::OnCreate() {
  Guarded([&] {
    InitProgramData(state_.ProgramData);
    CheckLibraryVersionImpl();
    for (std::string_view item : form_names::kPortMenuItems) view_.SetMenuItemEnabled(item, false);
    state_.DeviceMenuItems = form_names::kDeviceMenuItems;
    for (std::size_t i = 0; i < state_.DeviceNames.size(); ++i)
      state_.DeviceNameList[i] = state_.DeviceNames[i].data();
    state_.DeviceNameList[4] = nullptr;
    EnableDualChannelControls(false);
    FindDevicesImpl();
  });
}

void Configurator::OnClose() {
  Guarded([&] {
    if (state_.hPort != nullptr) CloseHandle();
  });
}

void Configurator::CheckLibraryVersion() {
  Guarded([&] { CheckLibraryVersionImpl(); });
}

bool LibraryVersionTooOld(DWORD version, bool windowsNumbering) {
  if (!windowsNumbering) return false;
  const auto parts = [](DWORD v) { return std::make_tuple((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); };
  return parts(version) < parts(kMinimumLibraryVersion);
}

void Configurator::CheckLibraryVersionImpl() {
  const auto version = library_.LibraryVersion();
  if (!version) return;  // not the vendor's library, or one that does not tell: nothing to compare
  if (LibraryVersionTooOld(*version, kWindowsLibraryNumbering)) {
    ShowError("Устаревшая версия библиотеки \"FTD2XX.dll\". Возможна некорректная работы программы", 0);
  }
}

void Configurator::EnableDualChannelControls(bool enable) {
  for (std::string_view control : form_names::kChannelControls) view_.SetEnabled(control, enable);
}

void Configurator::ShowError(std::string_view message, FT_STATUS status) {
  ShowError(message, status, status != FT_OK ? library_.LastErrorText() : std::string());
}

void Configurator::ShowError(std::string_view message, FT_STATUS status, const std::string& detail) {
  dialogs_.Show(BoxKind::Failure, ErrorText(message, status), detail);
}

void Configurator::ShowException(std::string_view message) {
  dialogs_.Show(BoxKind::Exception, ExceptionText(message));
}

void Configurator::ShowUserAreaSize(DWORD size) {
  view_.SetText(kUserAreaLabel, "Содержание User Area. Размер UA: " + std::to_string(size) + " байт");
}

bool Configurator::HoldChangeLock() {
  if (changeLockHolders_ > 0) {
    ++changeLockHolders_;
    return true;
  }
  std::string error;
  if (!changeLock_.Acquire(library_.PhysicalAdapterKey(state_.hPort), common::AdapterUse::Change,
                           {.onWait = lockWaitNotice_}, error)) {
    ShowError("EEPROM не изменена: " + error, 0);
    return false;
  }
  changeLockHolders_ = 1;
  SyncWordReuse(true);
  return true;
}

void Configurator::ReleaseChangeLock() {
  if (changeLockHolders_ > 0 && --changeLockHolders_ == 0) {
    SyncWordReuse(true);
    changeLock_.Release();
  }
}

void Configurator::SyncWordReuse(bool forget) {
  const bool reuse = state_.hPort != nullptr && (actions_ > 0 || changeLockHolders_ > 0);
  const FT_HANDLE handle = reuse ? state_.hPort : nullptr;
  if (handle == wordsReusedOn_ && !forget) return;
  if (wordsReusedOn_ != nullptr) library_.ReuseEepromWords(wordsReusedOn_, false);
  wordsReusedOn_ = handle;
  if (handle != nullptr) library_.ReuseEepromWords(handle, true);
}

void Configurator::CloseHandle() {
  const FT_HANDLE handle = state_.hPort;
  state_.hPort = nullptr;
  SyncWordReuse();
  library_.FT_Close(handle);
}

}  // namespace configurator
