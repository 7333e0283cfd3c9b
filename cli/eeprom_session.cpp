#include "cli/eeprom_session.h"

#include <iostream>

#include "cli/change_step.h"
#include "cli/list.h"
#include "configurator/core/configurator.h"
#include "configurator/core/status_texts.h"

namespace cli {

using configurator::BoxKind;

Session::Session(adapter::AdapterLibrary& library, Console& console)
    : library_(library), console_(console), dialogs_(console), access_(library) {
  access_.SetWaitNotice([this](common::AdapterUse holder) {
    lockWaited_ = true;
    console_.err << common::AdapterLockWaitText(holder) << '\n' << std::flush;
  });
}

Session::~Session() {
  while (access_.ChangeLockHeld()) access_.ReleaseChangeLock();
  if (handle_ != nullptr) {
    access_.SetHandle(nullptr);
    library_.FT_Close(handle_);
  }
}

bool Session::Open(int index, bool showReads, bool forChange) {
  index_ = index;
  // The boxes of the start and the reads, printed only with `showReads` or when the adapter does not open.
  std::vector<configurator::Report> held;
  if (configurator::LibraryWarrantsWarning(library_))
    held.push_back({BoxKind::Failure, std::string(configurator::kOutdatedLibraryText)});
  // The listing the configurator's search makes; the command line takes any position it lists.
  const AdapterListing listing = ListDescriptions(library_);
  if (index >= 0 && static_cast<std::size_t>(index) < listing.entries.size())
    description_ = listing.entries[static_cast<std::size_t>(index)].description;
  // A position past the listing: the adapter is not attached, said as every command says it.
  if (listing.status == FT_OK && index >= 0 && static_cast<std::size_t>(index) >= listing.reported) {
    console_.err << NotAttachedText(index, listing.reported);
    openFailure_ = kUsage;
    return false;
  }
  FT_HANDLE handle = nullptr;
  const FT_STATUS status = library_.FT_Open(index, &handle);
  if (status != FT_OK) {
    held.push_back({BoxKind::Failure, "Ошибка при открытии порта", status, library_.LastErrorText()});
    configurator::ShowReports(dialogs_, held);
    return false;
  }
  handle_ = handle;
  access_.SetHandle(handle);
  // Only the type is used; the buffers are as large as the library may fill.
  DWORD id = 0;
  char serialNumber[64] = {};
  char description[64] = {};
  library_.FT_GetDeviceInfo(handle, &deviceType_, &id, serialNumber, description, nullptr);
  deviceType_ = configurator::FormDeviceType(deviceType_);

  bool locked = true;
  if (forChange) {
    std::string error;
    locked = access_.HoldChangeLock(error);
    if (!locked) held.push_back({BoxKind::Failure, "EEPROM не изменена: " + error});
  }
  if (locked) {
    Action([&] {
      descriptor_ = configurator::ReadDescriptor(Adapter());
      for (const auto& report : configurator::ReportsFor(descriptor_.result)) held.push_back(report);
      if (descriptor_.result.Succeeded()) {
        int badModes = 0;
        configurator::FieldsOf(descriptor_, deviceType_, {}, &badModes);
        for (int i = 0; i < badModes; ++i)
          held.push_back({BoxKind::Failure, std::string(configurator::kChannelModeErrorText)});
      }
      userArea_ = configurator::ReadUserArea(Adapter());
      for (const auto& report : configurator::ReportsFor(userArea_.result)) held.push_back(report);
    });
  }
  PrintPendingWriteBack(console_.err, AdapterKey(), index, console_.backendArgs);
  if (!locked) {
    // The lock's error box, which nothing may be changed without.
    configurator::ShowReports(dialogs_, held);
    return false;
  }
  if (showReads) {
    // A blank part has no descriptor and no User Area to show: one note instead of three errors (the
    // command that reads to change it expects one; what it then needs is said by the command).
    if (descriptor_.result.outcome == configurator::Outcome::Blank) {
      std::erase_if(
          held, [](const configurator::Report& report) { return report.status == FT_EEPROM_NOT_PROGRAMMED; });
      console_.err << "EEPROM незапрограммирована: описателя и User Area на ней нет\n";
    }
    configurator::ShowReports(dialogs_, held);
  }
  return true;
}

bool Session::LockForChange() {
  if (access_.ChangeLockHeld()) return true;
  lockWaited_ = false;
  std::string error;
  if (!access_.HoldChangeLock(error)) {
    ShowError("EEPROM не изменена: " + error, 0);
    return false;
  }
  // Read what the other process left, quietly: a failure here shows again where it matters.
  if (lockWaited_) ReadDescriptorAgain();
  return true;
}

const configurator::DescriptorRead& Session::ReadDescriptorAgain() {
  descriptor_ = Action([&] { return configurator::ReadDescriptor(Adapter()); });
  return descriptor_;
}

const configurator::UserAreaRead& Session::ReadUserAreaAgain() {
  userArea_ = Action([&] { return configurator::ReadUserArea(Adapter()); });
  return userArea_;
}

bool Session::Print(const configurator::Result& result) {
  const auto reports = configurator::ReportsFor(result);
  configurator::ShowReports(dialogs_, reports);
  for (const auto& report : reports) {
    if (report.kind == BoxKind::Failure || report.kind == BoxKind::Exception) return true;
  }
  return false;
}

void Session::ShowError(std::string_view message, FT_STATUS status) {
  ShowError(message, status, status != FT_OK ? library_.LastErrorText() : std::string());
}

void Session::ShowError(std::string_view message, FT_STATUS status, const std::string& detail) {
  dialogs_.Show(BoxKind::Failure, configurator::ErrorText(message, status), detail);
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
    ShowError(
        "Резервная копия не сохранена: ошибка при чтении слова " + std::to_string(failedOffset) + " EEPROM",
        status);
    console_.err << "EEPROM не изменена; --no-backup пропускает резервную копию\n";
    return false;
  }
  std::string error;
  const std::filesystem::path saved = SaveBackup(image, index_, Description(), error);
  if (saved.empty()) {
    ShowError("Резервная копия не сохранена: " + error, 0);
    console_.err << "EEPROM не изменена; --no-backup пропускает резервную копию\n";
    return false;
  }
  lastBackup_ = saved;
  console_.err << "Резервная копия EEPROM: " << saved.string() << '\n';
  if (known->Words() == 0) PrintUnknownPart(console_.err, *known, image.size());
  return true;
}

std::vector<UCHAR> Content(std::vector<UCHAR> bytes) {
  while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
  return bytes;
}

}  // namespace cli
