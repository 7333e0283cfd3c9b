// The descriptor's fields on the command line: the names an option gives the items of the configurator's
// lists, the items as the configurator shows them, and what the read-back calls each field. The `eeprom …`
// commands give and read the fields as configurator::DescriptorFields (eeprom_run.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/chips.h"
#include "configurator/core/operations.h"

namespace cli {

// Command-line names of the items of the configurator's lists, in item order.
inline constexpr std::array<std::string_view, 4> kModeNames = {"uart", "fifo", "cpu-fifo", "fast-serial"};
inline constexpr std::array<std::string_view, 2> kDriverNames = {"d2xx", "vcp"};
inline constexpr std::array<std::string_view, 2> kCurrentNames = {"normal", "high"};

// Items of the configurator's lists as it shows them.
inline constexpr std::array<std::string_view, 4> kModeItems = {"232 UART", "245 FIFO", "CPU FIFO",
                                                               "Fast Serial"};
inline constexpr std::array<std::string_view, 2> kDriverItems = {"D2XX-Driver", "VCP-Driver"};
inline constexpr std::array<std::string_view, 2> kPnpItems = {"Запрещено", "Разрешено"};
inline constexpr std::array<std::string_view, 2> kPowerItems = {"От USB", "От устройства"};
inline constexpr std::array<std::string_view, 2> kWakeupItems = {"Невозможно", "Возможно"};
inline constexpr std::array<std::string_view, 2> kUsbItems = {"USB 1.1", "USB 2.0"};

template <std::size_t N>
int IndexOf(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

template <std::size_t N>
std::string Joined(const std::array<std::string_view, N>& names) {
  std::string out;
  for (std::size_t i = 0; i < N; ++i) out += (i ? ", " : "") + std::string(names[i]);
  return out;
}

template <std::size_t N>
std::string ItemText(const std::array<std::string_view, N>& items, int index) {
  return index >= 0 && index < static_cast<int>(N) ? std::string(items[index]) : std::string("(не выбрано)");
}

// The chip table's names of the chips for which `chosen` holds, in table order, as an English sentence
// names them: each with its article, "a BM or an FT2232C", or with the first one's only, "an AM or BM".
std::string ChipNames(const std::function<bool(const adapter::ChipInfo&)>& chosen, bool articleEach);

// The parts of a channel's option (MODE,DRIVER,CURRENT) as given; a trailing comma gives an empty part.
std::vector<std::string> SplitChannel(const std::string& spec);
// Sets the channel to the parts of a valid spec that are not empty.
void ApplyChannel(configurator::DescriptorFields::Channel& channel, const std::string& spec);

// The fields of the record's block for a chip's record version (the FT232R's invert bits and CBUS functions,
// the H chips' channel modes and drivers, drive current, slew and Schmitt inputs, power-save, ...), named as
// the record names them and in record order, with their values as read. Empty for a version that has no
// block of its own beyond the FT2232C's (the AM's, BM's and FT2232C's fields are the form's own).
struct ChipField {
  std::string_view name;
  unsigned value;
};
std::vector<ChipField> ChipFields(const FT_PROGRAM_DATA& record, DWORD recordVersion);

// Each field of the descriptor that the command line sets and the read-back checks.
enum class FormField {
  VendorId,
  ProductId,
  Manufacturer,
  ManufacturerId,
  Description,
  SerialNumber,
  MaxPower,
  Pnp,
  SelfPowered,
  RemoteWakeup,
  UsbVersion,
  SerialNumberEnable,
  ChannelAMode,
  ChannelADriver,
  ChannelACurrent,
  ChannelBMode,
  ChannelBDriver,
  ChannelBCurrent,
};
enum class FieldKind { Text, List, Check };
FieldKind KindOf(FormField field);

// A field's value as the configurator shows it: a text, a list item or a tick.
struct FieldValue {
  std::string text;
  int index = -1;
  bool checked = false;
};
FieldValue ValueOf(const configurator::DescriptorFields& fields, FormField field);

// The configurator's name for a field, for the report of the read-back.
std::string_view FieldLabel(FormField field);
// The item `index` of a field's list as the configurator shows it.
std::string ListItemText(FormField field, int index);

// The text fields of the descriptor: the configurator's limit for each (Windows-1251 characters, one byte
// each), and whether the EEPROM stores it (the manufacturer ID is only read back from the serial number).
struct TextField {
  FormField field;
  std::string_view label, option;
  std::size_t limit;
  bool stored;
};
inline constexpr std::array<TextField, 4> kTextFields = {
    {{FormField::Manufacturer, "Производитель", "--manufacturer", 32, true},
     {FormField::ManufacturerId, "Код производителя", "--manufacturer-id", 16, false},
     {FormField::Description, "Описание устройства", "--description", 64, true},
     {FormField::SerialNumber, "Серийный номер", "--serial", 16, true}}};

}  // namespace cli
