// The main form's start-up and shut-down, the library version check, the channel controls and the two
// message routines every other part reports through.
#include "configurator/core/configurator.h"

#include <tuple>

#include "configurator/core/status_texts.h"

namespace configurator {

using namespace form_names;

// The library, view and dialogs are kept as references, so the caller must keep all three alive
// longer than this object.
Configurator::Configurator(adapter::AdapterLibrary& library, FormView& view, Dialogs& dialogs)
    : library_(library), view_(view), dialogs_(dialogs), access_(library) {}

void Configurator::OnCreate() {
  Guarded([&] {
    InitProgramData(state_.ProgramData);
    CheckLibraryVersionImpl();
    for (std::string_view item : form_names::kPortMenuItems) view_.SetMenuItemEnabled(item, false);
    state_.DeviceMenuItems = form_names::kDeviceMenuItems;
    // The table points into this object's own buffers, so a copied state would carry a table that
    // still points at the original's buffers.
    for (std::size_t i = 0; i < state_.DeviceNames.size(); ++i)
      state_.DeviceNameList[i] = state_.DeviceNames[i].data();
    state_.DeviceNameList[4] = nullptr;
    EnableDualChannelControls(false);
    FindDevicesImpl();
  });
}

void Configurator::OnClose() {
  Guarded([&] {
    // CloseHandle clears hPort, so a second close finds null and makes no library call.
    if (state_.hPort != nullptr) CloseHandle();
  });
}

void Configurator::CheckLibraryVersion() {
  Guarded([&] { CheckLibraryVersionImpl(); });
}

bool LibraryVersionTooOld(DWORD version, bool windowsNumbering) {
  if (!windowsNumbering) return false;
  // The top byte is masked out. 0x00020102 gives (2, 1, 2), which is below (2, 1, 3); 0x00030005
  // gives (3, 0, 5), which is not, because the first part decides.
  const auto parts = [](DWORD v) { return std::make_tuple((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); };
  return parts(version) < parts(kMinimumLibraryVersion);
}

bool LibraryWarrantsWarning(adapter::AdapterLibrary& library) {
  const auto version = library.LibraryVersion();
  // Not the vendor's library, or one that does not tell: nothing to compare.
  return version && LibraryVersionTooOld(*version, kWindowsLibraryNumbering);
}

void Configurator::CheckLibraryVersionImpl() {
  if (LibraryWarrantsWarning(library_)) ShowError(kOutdatedLibraryText, 0);
}

void Configurator::EnableDualChannelControls(bool enable) {
  for (std::string_view control : form_names::kChannelControls) view_.SetEnabled(control, enable);
}

void Configurator::ShowError(std::string_view message, FT_STATUS status) {
  // With FT_OK the detail stays empty, so text left by an earlier failed call is not attached to
  // an unrelated message.
  ShowError(message, status, status != FT_OK ? library_.LastErrorText() : std::string());
}

void Configurator::ShowError(std::string_view message, FT_STATUS status, const std::string& detail) {
  dialogs_.Show(BoxKind::Failure, ErrorText(message, status), detail);
}

void Configurator::ShowException(std::string_view message) {
  dialogs_.Show(BoxKind::Exception, ExceptionText(message));
}

void Configurator::ShowUserAreaSize(DWORD size) { view_.SetText(kUserAreaLabel, UserAreaSizeCaption(size)); }

bool Configurator::HoldChangeLock() {
  std::string error;
  // Each success adds one holder and needs one ReleaseChangeLock; after a failure there is nothing
  // to release.
  if (!access_.HoldChangeLock(error)) {
    ShowError("EEPROM не изменена: " + error, 0);
    return false;
  }
  return true;
}

void Configurator::ReleaseChangeLock() { access_.ReleaseChangeLock(); }

// hPort and access_ each keep the handle; setting both here keeps them in step.
void Configurator::SetPort(FT_HANDLE handle) {
  state_.hPort = handle;
  access_.SetHandle(handle);
}

void Configurator::CloseHandle() {
  // Copied first, because SetPort clears hPort before FT_Close needs the value.
  const FT_HANDLE handle = state_.hPort;
  SetPort(nullptr);
  library_.FT_Close(handle);
}

}  // namespace configurator
