#include "cli/eeprom_form.h"

#include <cctype>
#include <sstream>

#include "cli/eeprom_cli.h"

namespace cli {

using namespace configurator::form_names;

std::string ChipNames(const std::function<bool(const adapter::ChipInfo&)>& chosen, bool articleEach) {
  std::vector<std::string_view> names;
  for (const adapter::ChipInfo& row : adapter::kChips) {
    if (chosen(row)) names.push_back(row.name);
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    if (i == 0 || articleEach) text += std::string(adapter::ArticleFor(names[i])) + " ";
    text += names[i];
  }
  return text;
}

std::vector<std::string> SplitChannel(const std::string& spec) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(spec);
  while (std::getline(in, part, ',')) parts.push_back(part);
  if (!spec.empty() && spec.back() == ',') parts.emplace_back();
  return parts;
}

void ApplyChannel(configurator::FormView& view, const ChannelControls& controls, const std::string& spec) {
  const auto parts = SplitChannel(spec);
  if (!parts[0].empty()) view.SetItemIndex(controls.mode, IndexOf(kModeNames, parts[0]));
  if (!parts[1].empty()) view.SetItemIndex(controls.driver, IndexOf(kDriverNames, parts[1]));
  if (!parts[2].empty()) view.SetChecked(controls.current, parts[2] == "high");
}

FormSnapshot Snapshot(const configurator::FormView& view, const std::vector<std::string_view>& controls) {
  FormSnapshot snapshot;
  for (std::string_view control : controls) {
    snapshot.values.push_back(
        {control, view.GetText(control), view.GetItemIndex(control), view.GetChecked(control)});
  }
  return snapshot;
}

std::string_view ControlLabel(std::string_view control) {
  static const std::pair<std::string_view, std::string_view> labels[] = {
      {kVendorIdEdit, "Vendor ID"},
      {kProductIdEdit, "Product ID"},
      {kManufacturerEdit, "Производитель"},
      {kManufacturerIdEdit, "Код производителя"},
      {kDescriptionEdit, "Описание устройства"},
      {kSerialNumberEdit, "Серийный номер"},
      {kMaxPowerEdit, "Макс. потребляемый ток, мА"},
      {kPnpCombo, "Plug and Play"},
      {kPowerCombo, "Питание"},
      {kRemoteWakeupCombo, "Remote WakeUp"},
      {kUsbVersionCombo, "Версия USB"},
      {kSerialNumberEnableCheck, "Serial Number Enable"},
      {kChannelAModeCombo, "Канал A, режим работы"},
      {kChannelADriverCombo, "Канал A, тип драйвера"},
      {kChannelAHighCurrentCheck, "Канал A, High current"},
      {kChannelBModeCombo, "Канал B, режим работы"},
      {kChannelBDriverCombo, "Канал B, тип драйвера"},
      {kChannelBHighCurrentCheck, "Канал B, High current"}};
  for (const auto& [name, label] : labels) {
    if (name == control) return label;
  }
  return control;
}

std::string ComboItemText(std::string_view control, int index) {
  if (control == kPnpCombo) return ItemText(kPnpItems, index);
  if (control == kPowerCombo) return ItemText(kPowerItems, index);
  if (control == kRemoteWakeupCombo) return ItemText(kWakeupItems, index);
  if (control == kUsbVersionCombo) return ItemText(kUsbItems, index);
  if (control == kChannelAModeCombo || control == kChannelBModeCombo) return ItemText(kModeItems, index);
  return ItemText(kDriverItems, index);
}

std::string ValidChannelSpec(const std::string& spec) {
  const auto parts = SplitChannel(spec);
  if (parts.size() != 3) return "expected MODE,DRIVER,CURRENT: \"" + spec + "\"";
  if (!parts[0].empty() && IndexOf(kModeNames, parts[0]) < 0) {
    return "unknown mode \"" + parts[0] + "\" (" + Joined(kModeNames) + ")";
  }
  if (!parts[1].empty() && IndexOf(kDriverNames, parts[1]) < 0) {
    return "unknown driver \"" + parts[1] + "\" (" + Joined(kDriverNames) + ")";
  }
  if (!parts[2].empty() && IndexOf(kCurrentNames, parts[2]) < 0) {
    return "unknown current \"" + parts[2] + "\" (" + Joined(kCurrentNames) + ")";
  }
  return {};
}

std::string NormalizeUsbId(const std::string& text) {
  const bool prefixed = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = prefixed ? text.substr(2) : text;
  if (digits.size() != 4 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return text;
  std::string upper = digits;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace cli
