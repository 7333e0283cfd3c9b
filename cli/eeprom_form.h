// The form's vocabulary on the command line: the names an option gives the items of the form's drop-down
// lists, the items as the form shows them, which controls an option sets, and what the read-back calls
// them. The `eeprom …` commands fill and read the configurator's form in these terms (eeprom_run.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/chips.h"
#include "configurator/core/form_view.h"

namespace cli {

namespace form_names = configurator::form_names;

// Command-line names of the items of the form's drop-down lists, in item order.
inline constexpr std::array<std::string_view, 4> kModeNames = {"uart", "fifo", "cpu-fifo", "fast-serial"};
inline constexpr std::array<std::string_view, 2> kDriverNames = {"d2xx", "vcp"};
inline constexpr std::array<std::string_view, 2> kCurrentNames = {"normal", "high"};

// Items of the form's drop-down lists as the form shows them.
inline constexpr std::array<std::string_view, 4> kModeItems = {"232 UART", "245 FIFO", "CPU FIFO",
                                                               "Fast Serial"};
inline constexpr std::array<std::string_view, 2> kDriverItems = {"D2XX-Driver", "VCP-Driver"};
inline constexpr std::array<std::string_view, 2> kPnpItems = {"Запрещено", "Разрешено"};
inline constexpr std::array<std::string_view, 2> kPowerItems = {"От USB", "От устройства"};
inline constexpr std::array<std::string_view, 2> kWakeupItems = {"Невозможно", "Возможно"};
inline constexpr std::array<std::string_view, 2> kUsbItems = {"USB 1.1", "USB 2.0"};

// The controls of one FT2232C channel.
struct ChannelControls {
  std::string_view mode, driver, current;
};
inline constexpr ChannelControls kChannelA = {
    form_names::kChannelAModeCombo, form_names::kChannelADriverCombo, form_names::kChannelAHighCurrentCheck};
inline constexpr ChannelControls kChannelB = {
    form_names::kChannelBModeCombo, form_names::kChannelBDriverCombo, form_names::kChannelBHighCurrentCheck};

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
// Sets the channel's controls to the parts of a valid spec that are not empty.
void ApplyChannel(configurator::FormView& view, const ChannelControls& controls, const std::string& spec);

// The values of some controls of the form, by control name.
struct FormSnapshot {
  struct Value {
    std::string_view control;
    std::string text;
    int index;
    bool checked;
  };
  std::vector<Value> values;
};

FormSnapshot Snapshot(const configurator::FormView& view, const std::vector<std::string_view>& controls);

// The form's names for the controls a write sets, for the report of the read-back.
std::string_view ControlLabel(std::string_view control);
// The item `index` of a drop-down list as the form shows it.
std::string ComboItemText(std::string_view control, int index);

// The text fields of the descriptor: the configurator's limit for each (Windows-1251 characters, one byte
// each), and whether the EEPROM stores it (the manufacturer ID is only read back from the serial number).
struct TextField {
  std::string_view control, label, option;
  std::size_t limit;
  bool stored;
};
inline constexpr std::array<TextField, 4> kTextFields = {
    {{form_names::kManufacturerEdit, "Производитель", "--manufacturer", 32, true},
     {form_names::kManufacturerIdEdit, "Код производителя", "--manufacturer-id", 16, false},
     {form_names::kDescriptionEdit, "Описание устройства", "--description", 64, true},
     {form_names::kSerialNumberEdit, "Серийный номер", "--serial", 16, true}}};

}  // namespace cli
