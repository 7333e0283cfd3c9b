// Device discovery and connection: the search into the "Открыть порт" submenu, opening and closing the
// one adapter handle, and the two status-bar panels.
#include "adapter/listing.h"
#include "configurator/core/configurator.h"
#include "configurator/core/cp1251.h"

namespace configurator {

using namespace form_names;

void Configurator::FindDevices() {
  Guarded([&] { FindDevicesImpl(); });
}

void Configurator::N10Click() {
  Guarded([&] {
    FindDevicesImpl();
    EnableDualChannelControls(false);
  });
}

void Configurator::FindDevicesImpl() {
  // A description left from an earlier search must not reappear.
  for (auto& buffer : state_.DeviceNames) buffer.fill(0);
  if (state_.hPort != nullptr) ClosePortImpl();

  for (std::string_view edit : form_names::kDescriptorEdits) view_.SetText(edit, "");
  for (std::string_view combo : form_names::kDescriptorCombos) view_.SetItemIndex(combo, -1);
  view_.SetChecked(kSerialNumberEnableCheck, false);

  const std::array<std::string_view, 4> defaultCaptions = {"Устройство 1", "Устройство 2", "Устройство 3",
                                                           "Устройство 4"};
  for (std::size_t i = 0; i < form_names::kDeviceMenuItems.size(); ++i) {
    view_.SetMenuItemEnabled(form_names::kDeviceMenuItems[i], false);
    view_.SetMenuItemCaption(form_names::kDeviceMenuItems[i], std::string(defaultCaptions[i]));
  }

  // The table always holds the four buffers and the null end, whether or not OnCreate ran first.
  DWORD count = 0;
  const FT_STATUS status =
      adapter::ListDescriptions(library_, state_.DeviceNames, state_.DeviceNameList, count);
  // A description that filled its whole buffer still ends inside it.
  for (auto& buffer : state_.DeviceNames) buffer.back() = 0;
  if (status != FT_OK) {
    ShowStatus("Нет найденных устройств");
    ShowDeviceCount(0);
    return;
  }
  ShowDeviceCount(count);
  ShowStatus("Устройства найдены. Необходимо открыть порт");
  if (count > 4) return;

  for (std::size_t i = 0; i < 4 && state_.DeviceNameList[i] != nullptr && state_.DeviceNameList[i][0] != 0;
       ++i) {
    view_.SetMenuItemCaption(form_names::kDeviceMenuItems[i], Cp1251ToUtf8(state_.DeviceNameList[i]));
    view_.SetMenuItemEnabled(form_names::kDeviceMenuItems[i], true);
  }
}

void Configurator::ClosePort() {
  Guarded([&] { ClosePortImpl(); });
}

void Configurator::ClosePortImpl() {
  for (std::string_view item : form_names::kPortMenuItems) view_.SetMenuItemEnabled(item, false);
  if (state_.hPort != nullptr) CloseHandle();
}

void Configurator::OpenDevice(int index, bool forChange) {
  Guarded([&] { OpenDeviceImpl(index, forChange); });
}

void Configurator::OpenDeviceImpl(int index, bool forChange) {
  // Only the four listed positions exist; another index would reach past the description list. No
  // library call stands behind this status, so a detail left by an earlier call does not belong here.
  if (index < 0 || index > 3) {
    ShowError("Ошибка при открытии порта", FT_DEVICE_NOT_FOUND, std::string());
    return;
  }
  if (state_.hPort != nullptr) CloseHandle();
  FT_HANDLE handle = nullptr;
  const FT_STATUS status = library_.FT_Open(index, &handle);
  if (status != FT_OK) {
    ShowError("Ошибка при открытии порта", status);
    return;
  }
  SetPort(handle);  // the reads below are one action's: the part is read once for all of them

  // Only the type is used; the buffers are as large as the library may fill.
  DWORD id = 0;
  char serialNumber[64] = {};
  char description[64] = {};
  library_.FT_GetDeviceInfo(state_.hPort, &state_.DeviceType, &id, serialNumber, description, nullptr);
  state_.DeviceType = FormDeviceType(state_.DeviceType);

  ShowStatus("Работа с устройством: " + Cp1251ToUtf8(state_.DeviceNames[index].data()) +
             " (Тип: " + std::string(DeviceTypeName(state_.DeviceType)) + ")");
  for (std::string_view item : {kEepromReadItem, kEepromWriteItem, kEepromEraseItem, kUserAreaWriteItem,
                                kUserAreaClearItem, kUserAreaReadItem})
    view_.SetMenuItemEnabled(item, true);

  if (forChange && !HoldChangeLock()) return;
  ReadDescriptor();
  ReadUserArea();
}

void Configurator::ShowStatus(const std::string& text) { view_.SetStatusPanelText(0, text); }

void Configurator::ShowDeviceCount(DWORD count) {
  view_.SetStatusPanelText(1, "Найдено устройств: " + std::to_string(count));
}

}  // namespace configurator
