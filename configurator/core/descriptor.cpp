// The descriptor editor on the form: the descriptor read into the controls, the controls collected and
// written, the erase and the Vendor ID unlock. The rules are the operations' (operations.h).
#include "configurator/core/configurator.h"
#include "configurator/core/cp1251.h"

namespace configurator {

using namespace form_names;

void Configurator::N1Click() {
  Guarded([&] { ReadDescriptor(); });
}

void Configurator::ReadDescriptor() {
  // The qualified name is needed: inside the class a plain ReadDescriptor would find this member,
  // which takes no arguments, instead of the operation.
  const DescriptorRead read = configurator::ReadDescriptor(Open());
  // Stored before the success check, so a failed read also replaces ProgramData, while the
  // controls keep what they showed.
  state_.ProgramData = read.record;
  if (!read.result.Succeeded()) {
    Show(read.result);
    return;
  }
  // The strings are the read's: shown from copies, which end with this operation.
  const RecordWithStrings shown(read.record, read.manufacturer, read.manufacturerId, read.description,
                                read.serialNumber);
  ShowDescriptor(shown.record);
}

int Configurator::ShowDescriptor(const FT_PROGRAM_DATA& record) {
  DescriptorRead read;
  read.record = record;
  // Building a std::string from a null pointer is undefined, so a null string pointer is turned
  // into an empty text here.
  const auto bytes = [](const char* text) { return text != nullptr ? std::string(text) : std::string(); };
  read.manufacturer = bytes(record.Manufacturer);
  read.manufacturerId = bytes(record.ManufacturerId);
  read.description = bytes(record.Description);
  read.serialNumber = bytes(record.SerialNumber);
  const DescriptorFields fields = FieldsOf(read, state_.DeviceType, CollectFields());
  view_.SetText(kVendorIdEdit, fields.vendorId);
  view_.SetText(kProductIdEdit, fields.productId);
  view_.SetText(kManufacturerEdit, fields.manufacturer);
  view_.SetText(kManufacturerIdEdit, fields.manufacturerId);
  view_.SetText(kDescriptionEdit, fields.description);
  view_.SetText(kSerialNumberEdit, fields.serialNumber);
  view_.SetText(kMaxPowerEdit, fields.maxPower);
  view_.SetItemIndex(kPnpCombo, fields.pnp);
  view_.SetItemIndex(kPowerCombo, fields.selfPowered);
  view_.SetItemIndex(kRemoteWakeupCombo, fields.remoteWakeup);

  DWORD size = 0;
  // A failed size query is reported but does not end the routine: size starts at 0 for the label,
  // and the controls below are still filled.
  const FT_STATUS status = library_.FT_EE_UASize(state_.hPort, &size);
  if (status != FT_OK) ShowError("Ошибка при чтении размера UA", status);
  ShowUserAreaSize(size);

  // The rules of the opened device type decide which controls follow the record. Without channel
  // settings the channel controls are disabled and keep their earlier values.
  const adapter::WriteRules writes = adapter::WritesOf(state_.DeviceType);
  EnableDualChannelControls(writes.channelSettings);
  if (writes.channelSettings) {
    view_.SetChecked(kChannelAHighCurrentCheck, fields.channelA.highCurrent);
    view_.SetChecked(kChannelBHighCurrentCheck, fields.channelB.highCurrent);
    // The mode is decoded from the record by DecodeChannelMode, which reports inconsistent flags.
    // Each channel is checked on its own, so a record with both channels inconsistent shows two
    // boxes and selects item 0 in both lists.
    view_.SetItemIndex(kChannelAModeCombo, DecodeChannelMode(record, 0));
    view_.SetItemIndex(kChannelBModeCombo, DecodeChannelMode(record, 1));
    view_.SetItemIndex(kChannelADriverCombo, fields.channelA.driver);
    view_.SetItemIndex(kChannelBDriverCombo, fields.channelB.driver);
  }
  // A null entry in the rules leaves the control untouched; the USB version below works the same
  // way.
  if (writes.serialNumberEnable != nullptr)
    view_.SetChecked(kSerialNumberEnableCheck, fields.serialNumberEnable);
  if (writes.usbVersion != nullptr) view_.SetItemIndex(kUsbVersionCombo, fields.usbVersion);
  return 1;
}

int Configurator::DecodeChannelMode(const FT_PROGRAM_DATA& record, int channel) {
  // The condition tests whether there is an item, not its value, so a valid item 0 returns without
  // the error box.
  if (const std::optional<int> item = ChannelModeItem(record, channel)) return *item;
  ShowError(kChannelModeErrorText, 0);
  return 0;
}

DescriptorFields Configurator::CollectFields() const {
  DescriptorFields f;
  f.vendorId = view_.GetText(kVendorIdEdit);
  f.productId = view_.GetText(kProductIdEdit);
  f.manufacturer = view_.GetText(kManufacturerEdit);
  f.manufacturerId = view_.GetText(kManufacturerIdEdit);
  f.description = view_.GetText(kDescriptionEdit);
  f.serialNumber = view_.GetText(kSerialNumberEdit);
  f.maxPower = view_.GetText(kMaxPowerEdit);
  f.pnp = view_.GetItemIndex(kPnpCombo);
  f.selfPowered = view_.GetItemIndex(kPowerCombo);
  f.remoteWakeup = view_.GetItemIndex(kRemoteWakeupCombo);
  f.usbVersion = view_.GetItemIndex(kUsbVersionCombo);
  f.serialNumberEnable = view_.GetChecked(kSerialNumberEnableCheck);
  // Filled by position: mode, driver, high current. The first two are both list indexes, so
  // swapping them would still compile.
  f.channelA = {view_.GetItemIndex(kChannelAModeCombo), view_.GetItemIndex(kChannelADriverCombo),
                view_.GetChecked(kChannelAHighCurrentCheck)};
  f.channelB = {view_.GetItemIndex(kChannelBModeCombo), view_.GetItemIndex(kChannelBDriverCombo),
                view_.GetChecked(kChannelBHighCurrentCheck)};
  return f;
}

// Only checks: the prepared record is dropped and ProgramData stays as it was. Answering No to the
// Vendor ID question returns 0 with no further box.
int Configurator::ValidateDescriptorFields() {
  const DescriptorFields fields = CollectFields();
  if (NeedsVendorIdQuestion(fields) && !dialogs_.Show(BoxKind::ConfirmRisk, std::string(kVendorIdQuestion)))
    return 0;
  PreparedDescriptor prepared;
  const Result checked = PrepareDescriptor(fields, state_.DeviceType, state_.ProgramData, prepared);
  if (checked.outcome == Outcome::Invalid || checked.outcome == Outcome::Missing) {
    Show(checked);
    return 0;
  }
  return 1;
}

void Configurator::N2Click() {
  Guarded([&] { WriteDescriptor(); });
}

void Configurator::WriteDescriptor() {
  // Collected once, so the question, the checks and the write all work on the same values.
  const DescriptorFields fields = CollectFields();
  if (NeedsVendorIdQuestion(fields) && !dialogs_.Show(BoxKind::ConfirmRisk, std::string(kVendorIdQuestion)))
    return;
  PreparedDescriptor prepared;
  const Result checked = PrepareDescriptor(fields, state_.DeviceType, state_.ProgramData, prepared);
  // Stricter than ValidateDescriptorFields, which stops only on Invalid and Missing: here anything
  // but Done ends the write.
  if (checked.outcome != Outcome::Done) {
    Show(checked);
    return;
  }
  // Kept before the lock is taken, so ProgramData holds the edited values even when the lock is
  // refused or programming fails.
  state_.ProgramData = prepared.record;
  // Taken after the question and the checks, so another process does not wait while the user
  // decides. The hold ends when the function returns, after the result has been shown.
  const ChangeLockHold lock(*this);
  // HoldChangeLock has already shown the reason, so no second box is needed.
  if (!lock.Held()) return;
  Show(ProgramDescriptor(Open(), prepared));
}

void Configurator::N12Click() {
  Guarded([&] { EraseEeprom(); });
}

void Configurator::EraseEeprom() {
  // With no open adapter the command ends silently, before the user is asked anything.
  if (state_.hPort == nullptr) return;
  if (!dialogs_.Show(BoxKind::ConfirmRisk, "Вы уверены, что хотите стереть всю информацию из EEPROM?"))
    return;
  const ChangeLockHold lock(*this);
  if (!lock.Held()) return;
  Show(configurator::EraseEeprom(Open()));
}

void Configurator::Edit1DblClick() {
  Guarded([&] {
    // Once the field is editable, another double click does not ask again.
    if (!view_.GetReadOnly(kVendorIdEdit)) return;
    if (dialogs_.Show(BoxKind::ConfirmRisk, "Вы уверены, что хотите редактировать Vendor ID?")) {
      view_.SetReadOnly(kVendorIdEdit, false);
    }
  });
}

}  // namespace configurator
