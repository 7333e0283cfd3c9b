// The descriptor editor: the EEPROM record between the adapter and the form, its checks, the write, the
// erase and the Vendor ID unlock.
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "configurator/core/configurator.h"
#include "configurator/core/cp1251.h"

namespace configurator {

using namespace form_names;

namespace {

void WriteHeader(FT_PROGRAM_DATA& record) {
  record.Signature1 = 0;
  record.Signature2 = 0xFFFFFFFF;
  record.Version = 1;
}

void ClearStringFields(FT_PROGRAM_DATA& record) {
  record.Manufacturer = nullptr;
  record.ManufacturerId = nullptr;
  record.Description = nullptr;
  record.SerialNumber = nullptr;
}

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%.4X", value & 0xFFFFu);
  return text;
}

std::string Shown(const char* bytes) { return bytes ? Cp1251ToUtf8(bytes) : std::string(); }

// The text of an edit box as the adapter counts it: its Windows-1251 bytes. A text that the code page
// cannot hold is kept as it is; it fails every digit check it meets, and the write refuses it on its own.
std::string FieldBytes(const FormView& view, std::string_view control) {
  std::string text = view.GetText(control);
  if (auto bytes = Utf8ToCp1251(text)) return *bytes;
  return text;
}

bool AllHexUpper(std::string_view text) {
  for (char c : text) {
    if (std::strchr("0123456789ABCDEF", c) == nullptr || c == 0) return false;
  }
  return true;
}

// Plain decimal with an optional sign, within the 32-bit signed range.
std::optional<std::int32_t> ParseDecimal(std::string_view text) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  if (pos == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; pos < text.size(); ++pos) {
    if (text[pos] < '0' || text[pos] > '9') return std::nullopt;
    value = value * 10 + (text[pos] - '0');
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// Channel-mode list item -> the three flags (IsFifo, IsFifoTar, IsFastSer); any other index leaves them.
void CollectChannelMode(int item, UCHAR& isFifo, UCHAR& isFifoTar, UCHAR& isFastSer) {
  switch (item) {
    case 0:
      isFifo = 0, isFifoTar = 0, isFastSer = 0;
      break;
    case 1:
      isFifo = 1, isFifoTar = 0, isFastSer = 0;
      break;
    case 2:
      isFifo = 0, isFifoTar = 1, isFastSer = 0;
      break;
    case 3:
      isFifo = 0, isFifoTar = 0, isFastSer = 1;
      break;
    default:
      break;
  }
}

// ComboBox8 -> USB version: item 0 is USB 1.1, item 1 and no selection USB 2.0, others leave the field.
void CollectUsbVersion(int item, WORD& field) {
  if (item == 0) field = 0x0110;
  if (item == 1 || item == -1) field = 0x0200;
}

}  // namespace

int Configurator::InitProgramData(FT_PROGRAM_DATA& r) {
  WriteHeader(r);
  r.MaxPower = 90;
  r.PnP = 1;
  r.SelfPowered = 1;
  r.RemoteWakeup = 1;
  r.Rev4 = 0;
  r.IsoIn = 0;
  r.IsoOut = 0;
  r.SerNumEnable = 0;
  r.USBVersion = 0x0110;
  r.Rev5 = 0;
  r.IsoInA = 0;
  r.IsoInB = 0;
  r.IsoOutA = 0;
  r.IsoOutB = 0;
  r.SerNumEnable5 = 0;
  r.USBVersion5 = 0x0110;
  r.AIsHighCurrent = 0;
  r.BIsHighCurrent = 0;
  r.IFAIsFifo = 0;
  r.IFAIsFifoTar = 0;
  r.IFAIsFastSer = 0;
  r.AIsVCP = 0;
  r.IFBIsFifo = 0;
  r.IFBIsFifoTar = 0;
  r.IFBIsFastSer = 0;
  r.BIsVCP = 0;
  return 0;
}

void Configurator::N1Click() {
  Guarded([&] { ReadDescriptor(); });
}

void Configurator::ReadDescriptor() {
  // One spare zero byte behind each capacity the library is told of, so every string ends in its buffer.
  char manufacturer[kManufacturerBufferSize + 1] = {};
  char manufacturerId[kManufacturerIdBufferSize + 1] = {};
  char description[kDescriptionBufferSize + 1] = {};
  char serialNumber[kSerialNumberBufferSize + 1] = {};
  FT_PROGRAM_DATA& data = state_.ProgramData;
  InitProgramData(data);
  data.Manufacturer = manufacturer;
  data.ManufacturerId = manufacturerId;
  data.Description = description;
  data.SerialNumber = serialNumber;
  WriteHeader(data);
  const FT_STATUS status = library_.FT_EE_Read(state_.hPort, &data);
  if (status != FT_OK) {
    ShowError("Ошибка при чтении из EEPROM", status);
  } else {
    ShowDescriptor(data);
  }
  ClearStringFields(data);  // the buffers end with this operation
}

int Configurator::ShowDescriptor(const FT_PROGRAM_DATA& record) {
  view_.SetText(kVendorIdEdit, Hex4(record.VendorId));
  view_.SetText(kProductIdEdit, Hex4(record.ProductId));
  view_.SetText(kManufacturerEdit, Shown(record.Manufacturer));
  view_.SetText(kManufacturerIdEdit, Shown(record.ManufacturerId));
  view_.SetText(kDescriptionEdit, Shown(record.Description));
  view_.SetText(kSerialNumberEdit, Shown(record.SerialNumber));
  view_.SetText(kMaxPowerEdit, std::to_string(static_cast<std::int16_t>(record.MaxPower)));
  view_.SetItemIndex(kPnpCombo, record.PnP != 0 ? 1 : 0);
  view_.SetItemIndex(kPowerCombo, record.SelfPowered != 0 ? 1 : 0);
  view_.SetItemIndex(kRemoteWakeupCombo, record.RemoteWakeup != 0 ? 1 : 0);

  DWORD size = 0;
  const FT_STATUS status = library_.FT_EE_UASize(state_.hPort, &size);
  if (status != FT_OK) ShowError("Ошибка при чтении размера UA", status);
  ShowUserAreaSize(size);

  // The fields the adapter's chip stores beyond these, from the chip table (FT2232C: the channels and the
  // *5 copies; BM: the BM copies; AM and the types the form does not lay out: none).
  const adapter::WriteRules writes = adapter::WritesOf(state_.DeviceType);
  EnableDualChannelControls(writes.channelSettings);
  if (writes.channelSettings) {
    view_.SetChecked(kChannelAHighCurrentCheck, record.AIsHighCurrent != 0);
    view_.SetChecked(kChannelBHighCurrentCheck, record.BIsHighCurrent != 0);
    view_.SetItemIndex(kChannelAModeCombo, DecodeChannelMode(record, 0));
    view_.SetItemIndex(kChannelBModeCombo, DecodeChannelMode(record, 1));
    view_.SetItemIndex(kChannelADriverCombo, record.AIsVCP != 0 ? 1 : 0);
    view_.SetItemIndex(kChannelBDriverCombo, record.BIsVCP != 0 ? 1 : 0);
  }
  if (writes.serialNumberEnable != nullptr)
    view_.SetChecked(kSerialNumberEnableCheck, record.*writes.serialNumberEnable != 0);
  if (writes.usbVersion != nullptr)
    view_.SetItemIndex(kUsbVersionCombo, record.*writes.usbVersion == 0x0200 ? 1 : 0);
  return 1;
}

int Configurator::DecodeChannelMode(const FT_PROGRAM_DATA& record, int channel) {
  const bool a = channel == 0;
  const UCHAR isFifo = a ? record.IFAIsFifo : record.IFBIsFifo;
  const UCHAR isFifoTar = a ? record.IFAIsFifoTar : record.IFBIsFifoTar;
  const UCHAR isFastSer = a ? record.IFAIsFastSer : record.IFBIsFastSer;
  if (isFifo == 0 && isFifoTar == 0 && isFastSer == 0) return 0;
  if (isFifo == 1) return 1;
  if (isFifoTar == 1) return 2;
  if (isFastSer == 1) return 3;
  ShowError("Ошибка при опредеолении режима работы микросхемы", 0);
  return 0;
}

int Configurator::ValidateDescriptorFields() {
  if (view_.GetText(kVendorIdEdit) != "0403" &&
      !dialogs_.Show(BoxKind::ConfirmRisk,
                     "VID не совпадает со стандартным значением 0403.\nОставить выбранное значение VID?")) {
    return 0;
  }
  const std::string vendorId = FieldBytes(view_, kVendorIdEdit);
  if (vendorId.size() != 4 || !AllHexUpper(vendorId)) {
    ShowError("Неверное значение Vendor ID", 0);
    return 0;
  }
  const std::string productId = FieldBytes(view_, kProductIdEdit);
  if (productId.size() != 4 || !AllHexUpper(productId)) {
    ShowError("Неверное значение Product ID", 0);
    return 0;
  }
  const std::pair<std::string_view, std::string_view> required[] = {
      {kManufacturerEdit, "Поле \"Производитель\" должно быть заполнено"},
      {kManufacturerIdEdit, "Поле \"Код производителя\" должно быть заполнено"},
      {kDescriptionEdit, "Поле \"Описание устройства\" должно быть заполнено"},
      {kSerialNumberEdit, "Поле \"Серийный номер\" должно быть заполнено"},
      {kMaxPowerEdit, "Поле \"Макс. потребляемый ток\" должно быть заполнено"}};
  for (const auto& [control, message] : required) {
    if (view_.GetText(control).empty()) {
      ShowError(message, 0);
      return 0;
    }
  }
  return 1;
}

int Configurator::ParseRadix(std::string_view text, int radix, std::uint32_t& value) {
  value = 0;
  std::uint32_t weight = 1;
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    const char c = *it;
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'z') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'Z') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    if (digit >= radix) return -1;
    value += static_cast<std::uint32_t>(digit) * weight;
    weight *= static_cast<std::uint32_t>(radix);
  }
  return 0;
}

void Configurator::N2Click() {
  Guarded([&] { WriteDescriptor(); });
}

void Configurator::WriteDescriptor() {
  if (ValidateDescriptorFields() == 0) return;
  FT_PROGRAM_DATA& data = state_.ProgramData;
  bool refused = false;

  std::uint32_t value = 0;
  if (ParseRadix(FieldBytes(view_, kVendorIdEdit), 16, value) != 0) refused = true;
  data.VendorId = static_cast<WORD>(value);
  if (ParseRadix(FieldBytes(view_, kProductIdEdit), 16, value) != 0) refused = true;
  data.ProductId = static_cast<WORD>(value);

  struct StringField {
    std::string_view control;
    std::string_view label;
    std::size_t limit;
    std::string_view tooLong;
    std::optional<std::string> bytes;
  };
  StringField fields[] = {
      {kManufacturerEdit, "Производитель", 32, "Слишком большой размер названия производителя", {}},
      {kManufacturerIdEdit,
       "Код производителя",
       16,
       "Слишком большой размер строки с кодом производителя",
       {}},
      {kDescriptionEdit, "Описание устройства", 64, "Слишком большое описание устройства", {}},
      {kSerialNumberEdit, "Серийный номер", 16, "Слишком большой размер строки с серийным номером", {}}};
  for (auto& field : fields) field.bytes = Utf8ToCp1251(view_.GetText(field.control));

  const std::string maxPowerText = view_.GetText(kMaxPowerEdit);
  const auto maxPower = ParseDecimal(maxPowerText);
  if (!maxPower) {
    ShowException("'" + maxPowerText + "' is not a valid integer value");
    return;
  }
  data.MaxPower = static_cast<WORD>(*maxPower);
  data.PnP = static_cast<WORD>(view_.GetItemIndex(kPnpCombo));
  data.SelfPowered = static_cast<WORD>(view_.GetItemIndex(kPowerCombo));
  data.RemoteWakeup = static_cast<WORD>(view_.GetItemIndex(kRemoteWakeupCombo));

  // Only the first field in this order that cannot go to the EEPROM is reported.
  for (const auto& field : fields) {
    if (!field.bytes) {
      ShowError("Поле \"" + std::string(field.label) +
                    "\" содержит символ, которого нет в кодовой странице Windows-1251",
                0);
      refused = true;
      break;
    }
    if (field.bytes->size() > field.limit) {
      ShowError(field.tooLong, 0);
      refused = true;
      break;
    }
  }
  if (refused) {
    ShowError("Данные не были записаны в EERPOM", 0);
    return;
  }

  data.Manufacturer = fields[0].bytes->data();
  data.ManufacturerId = fields[1].bytes->data();
  data.Description = fields[2].bytes->data();
  data.SerialNumber = fields[3].bytes->data();

  const adapter::WriteRules writes = adapter::WritesOf(state_.DeviceType);
  if (writes.channelSettings) {
    CollectChannelMode(view_.GetItemIndex(kChannelAModeCombo), data.IFAIsFifo, data.IFAIsFifoTar,
                       data.IFAIsFastSer);
    CollectChannelMode(view_.GetItemIndex(kChannelBModeCombo), data.IFBIsFifo, data.IFBIsFifoTar,
                       data.IFBIsFastSer);
    data.AIsHighCurrent = view_.GetChecked(kChannelAHighCurrentCheck) ? 1 : 0;
    data.BIsHighCurrent = view_.GetChecked(kChannelBHighCurrentCheck) ? 1 : 0;
    data.AIsVCP = static_cast<UCHAR>(view_.GetItemIndex(kChannelADriverCombo));
    data.BIsVCP = static_cast<UCHAR>(view_.GetItemIndex(kChannelBDriverCombo));
  }
  if (writes.serialNumberEnable != nullptr)
    data.*writes.serialNumberEnable = view_.GetChecked(kSerialNumberEnableCheck) ? 1 : 0;
  if (writes.usbVersion != nullptr)
    CollectUsbVersion(view_.GetItemIndex(kUsbVersionCombo), data.*writes.usbVersion);
  WriteHeader(data);

  const ChangeLockHold lock(*this);
  if (!lock.Held()) {
    ClearStringFields(data);
    return;
  }
  const FT_STATUS status = library_.FT_EE_Program(state_.hPort, &data);
  ClearStringFields(data);  // the write buffers end with this operation
  if (status != FT_OK) {
    ShowError("Ошибка при программировании EEPROM", status);
  } else {
    dialogs_.Show(BoxKind::Done, "Данные успешно занесены в EEPROM");
  }
}

void Configurator::N12Click() {
  Guarded([&] { EraseEeprom(); });
}

void Configurator::EraseEeprom() {
  if (state_.hPort == nullptr) return;
  if (!dialogs_.Show(BoxKind::ConfirmRisk, "Вы уверены, что хотите стереть всю информацию из EEPROM?"))
    return;
  const ChangeLockHold lock(*this);
  if (!lock.Held()) return;
  const FT_STATUS status = library_.FT_EraseEE(state_.hPort);
  if (status != FT_OK) {
    ShowError("Ошибка при стирании EEPROM", status);
  } else {
    dialogs_.Show(BoxKind::Done, "EEPROM успешно очищена");
  }
}

void Configurator::Edit1DblClick() {
  Guarded([&] {
    if (!view_.GetReadOnly(kVendorIdEdit)) return;
    if (dialogs_.Show(BoxKind::ConfirmRisk, "Вы уверены, что хотите редактировать Vendor ID?")) {
      view_.SetReadOnly(kVendorIdEdit, false);
    }
  });
}

}  // namespace configurator
