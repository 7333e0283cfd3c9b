/*
 * Turns the command line's spelling of descriptor fields into configurator values, and those
 * values back into text for reports. A channel option has to pass ValidChannelSpec before
 * ApplyChannel, which relies on the three parts that check guarantees. For a report, KindOf tells
 * which member of the FieldValue from ValueOf carries the value, and ListItemText words a list
 * index. ChipFields picks one record version's fields by their offsets in FT_PROGRAM_DATA.
 */
#include "cli/eeprom_form.h"

#include <cctype>
#include <cstddef>
#include <sstream>

#include "adapter/eeprom/record_fields.h"
#include "cli/eeprom_cli.h"

namespace cli {

// The names are gathered first because the separator depends on which one is last: of three, the
// second follows a comma and the third follows "or". No chosen chip gives an empty string.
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

namespace {

// Where each record version's block lies in the record: from the end of the version before it to the start
// of the next one's.
struct RecordBlock {
  DWORD version;
  std::size_t begin, end;
};
// The ranges are half open and adjoin, each end being the next row's begin, so a field falls in
// one block only. The last block runs to the end of the structure, so a further version needs its
// own row and a new end here.
constexpr RecordBlock kRecordBlocks[] = {
    {kRecordVersion232R, offsetof(FT_PROGRAM_DATA, UseExtOsc), offsetof(FT_PROGRAM_DATA, PullDownEnable7)},
    {kRecordVersion2232H, offsetof(FT_PROGRAM_DATA, PullDownEnable7),
     offsetof(FT_PROGRAM_DATA, PullDownEnable8)},
    {kRecordVersion4232H, offsetof(FT_PROGRAM_DATA, PullDownEnable8),
     offsetof(FT_PROGRAM_DATA, PullDownEnableH)},
    {kRecordVersion232H, offsetof(FT_PROGRAM_DATA, PullDownEnableH), sizeof(FT_PROGRAM_DATA)},
};

}  // namespace

std::vector<ChipField> ChipFields(const FT_PROGRAM_DATA& record, DWORD recordVersion) {
  std::vector<ChipField> fields;
  for (const RecordBlock& block : kRecordBlocks) {
    if (block.version != recordVersion) continue;
// Expanded for each field that Q7_RECORD_NUMERIC_FIELDS lists, so that list sets the order of the
// result. The name is a view of a string literal and stays valid after the record is gone.
#define Q7_CHIP_FIELD(name)                                                                          \
  if (offsetof(FT_PROGRAM_DATA, name) >= block.begin && offsetof(FT_PROGRAM_DATA, name) < block.end) \
    fields.push_back({#name, static_cast<unsigned>(record.name)});
    Q7_RECORD_NUMERIC_FIELDS(Q7_CHIP_FIELD)
#undef Q7_CHIP_FIELD
  }
  return fields;
}

std::vector<std::string> SplitChannel(const std::string& spec) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(spec);
  while (std::getline(in, part, ',')) parts.push_back(part);
  // getline yields nothing after a final comma, so the empty last part is added here: "uart,vcp,"
  // gives two parts in the loop and a third from this line. An empty spec gives no parts.
  if (!spec.empty() && spec.back() == ',') parts.emplace_back();
  return parts;
}

// The spec must have passed ValidChannelSpec: the parts are indexed without a size check, and an
// unknown name would store -1. An empty part leaves its setting alone, so ",vcp," changes only the
// driver, to 1.
void ApplyChannel(configurator::DescriptorFields::Channel& channel, const std::string& spec) {
  const auto parts = SplitChannel(spec);
  if (!parts[0].empty()) channel.mode = IndexOf(kModeNames, parts[0]);
  if (!parts[1].empty()) channel.driver = IndexOf(kDriverNames, parts[1]);
  if (!parts[2].empty()) channel.highCurrent = parts[2] == "high";
}

FieldKind KindOf(FormField field) {
  switch (field) {
    case FormField::VendorId:
    case FormField::ProductId:
    case FormField::Manufacturer:
    case FormField::ManufacturerId:
    case FormField::Description:
    case FormField::SerialNumber:
    case FormField::MaxPower:
      return FieldKind::Text;
    case FormField::SerialNumberEnable:
    case FormField::ChannelACurrent:
    case FormField::ChannelBCurrent:
      return FieldKind::Check;
    default:
      return FieldKind::List;
  }
}

FieldValue ValueOf(const configurator::DescriptorFields& f, FormField field) {
  switch (field) {
    case FormField::VendorId:
      return {f.vendorId};
    case FormField::ProductId:
      return {f.productId};
    case FormField::Manufacturer:
      return {f.manufacturer};
    case FormField::ManufacturerId:
      return {f.manufacturerId};
    case FormField::Description:
      return {f.description};
    case FormField::SerialNumber:
      return {f.serialNumber};
    case FormField::MaxPower:
      return {f.maxPower};
    case FormField::Pnp:
      return {{}, f.pnp};
    case FormField::SelfPowered:
      return {{}, f.selfPowered};
    case FormField::RemoteWakeup:
      return {{}, f.remoteWakeup};
    case FormField::UsbVersion:
      return {{}, f.usbVersion};
    case FormField::SerialNumberEnable:
      // The tick is the third member, so the index before it is passed as -1, its value for no
      // list item.
      return {{}, -1, f.serialNumberEnable};
    case FormField::ChannelAMode:
      return {{}, f.channelA.mode};
    case FormField::ChannelADriver:
      return {{}, f.channelA.driver};
    case FormField::ChannelACurrent:
      return {{}, -1, f.channelA.highCurrent};
    case FormField::ChannelBMode:
      return {{}, f.channelB.mode};
    case FormField::ChannelBDriver:
      return {{}, f.channelB.driver};
    case FormField::ChannelBCurrent:
      return {{}, -1, f.channelB.highCurrent};
  }
  return {};
}

std::string_view FieldLabel(FormField field) {
  switch (field) {
    case FormField::VendorId:
      return "Vendor ID";
    case FormField::ProductId:
      return "Product ID";
    case FormField::Manufacturer:
      return "Производитель";
    case FormField::ManufacturerId:
      return "Код производителя";
    case FormField::Description:
      return "Описание устройства";
    case FormField::SerialNumber:
      return "Серийный номер";
    case FormField::MaxPower:
      return "Макс. потребляемый ток, мА";
    case FormField::Pnp:
      return "Plug and Play";
    case FormField::SelfPowered:
      return "Питание";
    case FormField::RemoteWakeup:
      return "Remote WakeUp";
    case FormField::UsbVersion:
      return "Версия USB";
    case FormField::SerialNumberEnable:
      return "Serial Number Enable";
    case FormField::ChannelAMode:
      return "Канал A, режим работы";
    case FormField::ChannelADriver:
      return "Канал A, тип драйвера";
    case FormField::ChannelACurrent:
      return "Канал A, High current";
    case FormField::ChannelBMode:
      return "Канал B, режим работы";
    case FormField::ChannelBDriver:
      return "Канал B, тип драйвера";
    case FormField::ChannelBCurrent:
      return "Канал B, High current";
  }
  return {};
}

std::string ListItemText(FormField field, int index) {
  switch (field) {
    case FormField::Pnp:
      return ItemText(kPnpItems, index);
    case FormField::SelfPowered:
      return ItemText(kPowerItems, index);
    case FormField::RemoteWakeup:
      return ItemText(kWakeupItems, index);
    case FormField::UsbVersion:
      return ItemText(kUsbItems, index);
    case FormField::ChannelAMode:
    case FormField::ChannelBMode:
      return ItemText(kModeItems, index);
    // Of the fields that KindOf calls lists, only the two channel drivers are left for this
    // branch.
    default:
      return ItemText(kDriverItems, index);
  }
}

// Returns the error message, or an empty string for a valid spec.
std::string ValidChannelSpec(const std::string& spec) {
  const auto parts = SplitChannel(spec);
  // Comes first because the checks below index three parts: "uart,vcp" has two and is refused,
  // while "uart,vcp," passes.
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

// Gives four upper-case hex digits without the prefix: "0xabcd" becomes "ABCD". Other text, such
// as "0x403" with its three digits, comes back as given, prefix included, so a caller can't take
// the result as proof of a valid ID.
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
