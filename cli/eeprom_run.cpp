// The `eeprom …` and `ua …` commands that work on the descriptor and the User Area. Every rule of the
// descriptor and User Area editors is the configurator's own: the commands call its operations
// (configurator/core/operations.h) with the fields the command line gives and print the configurator's
// boxes for their results. What the command line adds: automatic backups, and keeping the User Area across
// a descriptor write. The raw images are eeprom_image_run.cpp's.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "adapter/eeprom/codec.h"
#include "cli/change_step.h"
#include "cli/commands.h"
#include "cli/eeprom_cli.h"
#include "cli/eeprom_form.h"
#include "cli/eeprom_image.h"
#include "configurator/core/configurator.h"
#include "configurator/core/cp1251.h"

namespace cli {

using configurator::BoxKind;
using configurator::DescriptorFields;
using configurator::Outcome;

namespace {

nlohmann::ordered_json ChannelJson(const DescriptorFields::Channel& channel) {
  nlohmann::ordered_json json;
  json["mode"] =
      channel.mode >= 0 && channel.mode < 4 ? nlohmann::ordered_json(kModeNames[channel.mode]) : nullptr;
  json["driver"] = channel.driver >= 0 && channel.driver < 2
                       ? nlohmann::ordered_json(kDriverNames[channel.driver])
                       : nullptr;
  json["highCurrent"] = channel.highCurrent;
  return json;
}

nlohmann::ordered_json OnOff(int index) {
  return index < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(index != 0);
}

std::string ChannelText(const DescriptorFields::Channel& channel) {
  return ItemText(kModeItems, channel.mode) + ", " + ItemText(kDriverItems, channel.driver) +
         ", High current: " + (channel.highCurrent ? "да" : "нет");
}

// Programming the descriptor has moved or cleared the User Area: writes the kept bytes back, zero-filled
// to the end of the new area, when they fit (the configurator's one User Area write).
int PutUserAreaBack(Session& session, const std::vector<UCHAR>& kept) {
  Console& console = session.Io();
  if (kept.empty()) {
    console.err << "User Area была пуста\n";
    return kDone;
  }
  const configurator::Result result =
      session.Action([&] { return configurator::WriteUserArea(session.Adapter(), kept); });
  if (result.sizeFailure) {
    session.ShowError("Ошибка при чтении размера UA", result.sizeFailure->status, result.sizeFailure->detail);
    console.err << "User Area не записана обратно (" << kept.size() << " байт)\n";
    return kFailure;
  }
  if (result.outcome == Outcome::TooLong) {
    console.err << "User Area не записана обратно: её данные (" << kept.size()
                << " байт) больше нового размера UA (" << result.room << " байт)\n";
    return kFailure;
  }
  if (result.outcome != Outcome::Done) {
    session.Print(result);
    return kFailure;
  }
  console.err << "User Area записана обратно: " << kept.size() << " байт, размер UA " << result.room
              << " байт\n";
  return kDone;
}

// A descriptor write killed before it wrote the User Area back left a record for the open adapter, whose
// notice Session::Open has printed. At a terminal the command asks whether to write the kept bytes back
// now, keeping the new descriptor (what `ua write --file` of the notice does); with `yes` it does so
// without asking; elsewhere it goes on as before. The write-back is a change like any other: the adapter's
// lock, a backup unless `noBackup`, then the write, which a stop signal does not cut. kDone when there was
// nothing to do, the answer was No, or the User Area is back (the record is then gone); otherwise the exit
// code to end the command with.
int OfferInterruptedWriteBack(Session& session, bool yes, bool noBackup) {
  Console& console = session.Io();
  const std::string key = session.AdapterKey();
  auto pending = FindPendingWriteBack(key);
  if (!pending || (!yes && !(console.interactive && console.in != nullptr))) return kDone;
  std::ifstream in(pending->userAreaFile, std::ios::binary);
  std::vector<UCHAR> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.eof() && !in) {
    session.ShowError("Файл User Area \"" + pending->userAreaFile.string() + "\" не прочитан", 0);
    return kFailure;
  }
  const std::vector<UCHAR> kept = Content(std::move(bytes));
  console.err << "Вернуть User Area сейчас (" << kept.size() << " байт), сохранив новый дескриптор?\n";
  if (yes) {
    console.err << "  -> Yes (--yes)\n";
  } else if (!AskYesNo(console)) {
    return kDone;
  }
  if (!session.LockForChange()) return kFailure;
  // Another process may have written it back while this one waited for the lock.
  if (!FindPendingWriteBack(key)) return kDone;
  return ChangeStep(session, {.skipBackup = noBackup}, [&] {
    const int result = PutUserAreaBack(session, kept);
    return ChangeOutcome{result, result == kDone};
  });
}

// The fields the command line set, as it set them, for the read-back.
struct Requested {
  DescriptorFields fields;
  std::vector<FormField> given;
};

// Reads the descriptor back and compares the fields the command line set: a value the adapter does not
// keep (the manufacturer ID is not stored apart from the serial number; a chip may have no place for a
// flag) is reported instead of passing as written.
int CheckReadBack(Session& session, const Requested& requested, WORD programmedMaxPower) {
  const configurator::DescriptorRead& read = session.ReadDescriptorAgain();
  if (!read.result.Succeeded()) {
    session.Print(read.result);
    return kFailure;
  }
  int badModes = 0;
  const DescriptorFields now = configurator::FieldsOf(read, session.DeviceType(), {}, &badModes);
  if (badModes > 0) {
    for (int i = 0; i < badModes; ++i) session.ShowError(configurator::kChannelModeErrorText, 0);
    return kFailure;
  }
  int result = kDone;
  for (const FormField field : requested.given) {
    const FieldValue wanted = ValueOf(requested.fields, field);
    const FieldValue kept = ValueOf(now, field);
    std::string expected, found;
    switch (KindOf(field)) {
      case FieldKind::Text:
        expected = field == FormField::MaxPower
                       ? std::to_string(static_cast<std::int16_t>(programmedMaxPower))
                       : wanted.text;
        found = kept.text;
        break;
      case FieldKind::List:
        expected = std::to_string(wanted.index);
        found = std::to_string(kept.index);
        break;
      case FieldKind::Check:
        expected = wanted.checked ? "да" : "нет";
        found = kept.checked ? "да" : "нет";
        break;
    }
    if (expected == found) continue;
    if (KindOf(field) == FieldKind::List) {
      expected = ListItemText(field, wanted.index);
      found = ListItemText(field, kept.index);
    }
    session.Io().err << "Внимание: поле \"" << FieldLabel(field) << "\" после записи читается как \"" << found
                     << "\", а не \"" << expected << "\"\n";
    result = kFailure;
  }
  if (result != kDone) session.Io().err << "Адаптер хранит не все заданные значения\n";
  return result;
}

// The fields `eeprom write` needs on the command line when the adapter's descriptor cannot be read and
// no defaults were asked for: every field the adapter type has; a channel needs all three parts.
std::vector<std::string> MissingFields(const EepromWriteOptions& o, DWORD type) {
  std::vector<std::string> missing;
  const std::pair<bool, const char*> common[] = {{o.vid.has_value(), "--vid"},
                                                 {o.pid.has_value(), "--pid"},
                                                 {o.manufacturer.has_value(), "--manufacturer"},
                                                 {o.manufacturerId.has_value(), "--manufacturer-id"},
                                                 {o.description.has_value(), "--description"},
                                                 {o.serial.has_value(), "--serial"},
                                                 {o.maxPower.has_value(), "--max-power"},
                                                 {o.selfPowered.has_value(), "--self-powered"},
                                                 {o.remoteWakeup.has_value(), "--remote-wakeup"}};
  for (const auto& [given, name] : common) {
    if (!given) missing.emplace_back(name);
  }
  const adapter::WriteRules writes = adapter::WritesOf(type);
  if (writes.pnp && !o.pnp) missing.emplace_back("--pnp");  // only a chip that stores it is asked for it
  if (writes.usbVersion != nullptr && !o.usb) missing.emplace_back("--usb");
  if (writes.serialNumberEnable != nullptr && !o.serialEnable) missing.emplace_back("--serial-enable");
  if (writes.channelSettings) {
    for (const auto& [spec, name] :
         {std::pair{&o.channelA, "--channel-a"}, std::pair{&o.channelB, "--channel-b"}}) {
      const bool complete =
          spec->has_value() &&
          std::ranges::none_of(SplitChannel(**spec), [](const std::string& part) { return part.empty(); });
      if (!complete) missing.emplace_back(std::string(name) + " MODE,DRIVER,CURRENT");
    }
  }
  return missing;
}

// --from-defaults: a fresh descriptor for the adapter type. The settings are the configurator's own
// defaults (InitProgramData: 90 mA, Plug and Play, self-powered, remote wake-up, USB 1.1, no serial
// number enable, channels 232 UART with the D2XX driver at normal current). The configurator has no
// defaults for the identity, so it is the one the chip shows while its EEPROM is blank (the chip table's):
// 0403:6001 "FTDI" / "USB <-> Serial" (AM, BM), 0403:6010 "FTDI" / "Dual RS232" (FT2232C); a chip whose
// blank description is not known (the newer chips) gets its own Product ID with the BM's description, and
// a type without a Product ID the BM's identity. The serial number has none: it is given, and the
// manufacturer ID is its leading letters (what it reads back as), or "FT" when it has none.
void FillDefaults(DescriptorFields& fields, DWORD type, const std::string& serial) {
  FT_PROGRAM_DATA r{};
  configurator::InitProgramData(r);
  const adapter::ChipInfo* chip = adapter::FindChip(type);
  const adapter::ChipInfo* row = chip;
  if (row == nullptr || row->blankDescription.empty()) row = adapter::FindChip(adapter::Chip::BM);
  const adapter::WriteRules writes = adapter::WritesOf(type);
  const std::string manufacturerId = adapter::eeprom::ManufacturerIdFromSerial(serial);
  // A chip whose blank description is not known still has its own Product ID.
  const WORD blankProductId = chip != nullptr && chip->productId != 0 ? chip->productId : row->productId;
  char productId[8];
  std::snprintf(productId, sizeof productId, "%.4X", static_cast<unsigned>(blankProductId));
  fields.vendorId = "0403";
  fields.productId = productId;
  fields.manufacturer = "FTDI";
  fields.manufacturerId = manufacturerId.empty() ? "FT" : manufacturerId;
  fields.description = std::string(row->blankDescription);
  fields.serialNumber = serial;
  fields.maxPower = std::to_string(r.MaxPower);
  fields.pnp = r.PnP != 0 ? 1 : 0;
  fields.selfPowered = r.SelfPowered != 0 ? 1 : 0;
  fields.remoteWakeup = r.RemoteWakeup != 0 ? 1 : 0;
  if (writes.usbVersion != nullptr) fields.usbVersion = r.*writes.usbVersion == 0x0200 ? 1 : 0;
  if (writes.serialNumberEnable != nullptr) fields.serialNumberEnable = r.*writes.serialNumberEnable != 0;
  if (writes.channelSettings) {
    fields.channelA = {configurator::ChannelModeItem(r, 0).value_or(0), r.AIsVCP != 0 ? 1 : 0,
                       r.AIsHighCurrent != 0};
    fields.channelB = {configurator::ChannelModeItem(r, 1).value_or(0), r.BIsVCP != 0 ? 1 : 0,
                       r.BIsHighCurrent != 0};
  }
}

// The layout a descriptor is programmed in on the open adapter; nothing for a chip the codec does not
// know. Only the part of a chip with several layouts varies (on an FT2232C's 93C46 the User Area ends
// sooner, in front of word 63); AM and BM always use 64 words, and nothing is read for them.
std::optional<adapter::eeprom::Layout> ProgrammedLayout(Session& session) {
  namespace ee = adapter::eeprom;
  ee::Chip chip;
  if (!ee::ChipForDeviceType(session.DeviceType(), chip)) return std::nullopt;
  std::size_t words = 0;
  AdapterPart part;
  std::size_t failedOffset = 0;
  if (adapter::FindEepromRules(chip)->layouts.size() > 1 &&
      ProbeAdapterPart(session.Library(), session.Handle(), session.DeviceType(), part, failedOffset) ==
          FT_OK)
    words = part.Words();
  return words != 0 ? ee::LayoutForPart(chip, words) : ee::Layout(chip);
}

// The size of the User Area that the fields' strings leave once programmed, by the one rule of the codec
// (FindUserArea) on the adapter's part; nothing when the strings cannot be encoded (the configurator's
// checks then refuse the write) or the chip is not one the codec knows.
std::optional<std::size_t> UserAreaSizeAfterWrite(Session& session, const DescriptorFields& fields) {
  namespace ee = adapter::eeprom;
  const std::optional<ee::Layout> programmed = ProgrammedLayout(session);
  if (!programmed) return std::nullopt;
  const ee::Layout layout = *programmed;
  ee::Descriptor descriptor;
  const auto manufacturer = configurator::Utf8ToCp1251(fields.manufacturer);
  const auto description = configurator::Utf8ToCp1251(fields.description);
  const auto serial = configurator::Utf8ToCp1251(fields.serialNumber);
  if (!manufacturer || !description || !serial) return std::nullopt;
  descriptor.manufacturer = *manufacturer;
  descriptor.description = *description;
  descriptor.serialNumber = *serial;
  descriptor.record.Version = 1;
  ee::Image image;
  if (ee::Encode(layout, descriptor, image) != FT_OK) return std::nullopt;
  ee::UserAreaPlace place;
  if (ee::FindUserArea(layout, image, place) != FT_OK) return std::nullopt;
  return place.size;
}

// A text given on the command line that the adapter cannot store is refused before anything is written,
// saying how many characters are left for it: each field has the configurator's own limit, and the three
// stored strings share one room in front of the checksum word (StringRoom). A text that is not
// Windows-1251 is left to the configurator's checks, which name it. kDone when every text fits.
int CheckTextRoom(Session& session, const DescriptorFields& fields, const EepromWriteOptions& o) {
  const std::optional<adapter::eeprom::Layout> layout = ProgrammedLayout(session);
  const std::array<const std::optional<std::string>*, 4> given = {&o.manufacturer, &o.manufacturerId,
                                                                  &o.description, &o.serial};
  std::array<std::size_t, 4> length{};
  std::size_t stored = 0;
  for (std::size_t i = 0; i < kTextFields.size(); ++i) {
    const auto bytes = configurator::Utf8ToCp1251(ValueOf(fields, kTextFields[i].field).text);
    if (!bytes) return kDone;
    length[i] = bytes->size();
    if (kTextFields[i].stored) stored += length[i];
  }
  const std::size_t room = layout ? StringRoom(*layout) : std::size_t(-1);
  for (std::size_t i = 0; i < kTextFields.size(); ++i) {
    const TextField& field = kTextFields[i];
    if (!given[i]->has_value()) continue;
    std::size_t left = field.limit;
    if (field.stored && layout) {
      const std::size_t others = stored - length[i];
      left = std::min(left, room > others ? room - others : 0);
    }
    if (length[i] <= left) continue;
    std::string detail;
    if (field.stored && layout) {
      detail = "Производитель, описание устройства и серийный номер хранятся в EEPROM адаптера типа " +
               std::string(configurator::DeviceTypeName(session.DeviceType())) + " вместе: не более " +
               std::to_string(room) + " символов на все три (каждое поле не более 32, 64 и 16)";
    }
    session.ShowError("Поле \"" + std::string(field.label) + "\" (" + std::string(field.option) +
                          ") слишком длинное (символов: " + std::to_string(length[i]) +
                          ", осталось места: " + std::to_string(left) + ")",
                      0, detail);
    session.Io().err << "EEPROM не изменена\n";
    return kFailure;
  }
  return kDone;
}

// Whether the adapter's User Area starts with `bytes` (a descriptor write that failed may or may not have
// touched it).
bool UserAreaHolds(Session& session, const std::vector<UCHAR>& bytes) {
  DWORD size = 0;
  if (session.Library().FT_EE_UASize(session.Handle(), &size) != FT_OK || size < bytes.size()) return false;
  std::vector<UCHAR> now(size, 0);
  DWORD count = 0;
  if (size > 0 && session.Library().FT_EE_UARead(session.Handle(), now.data(), size, &count) != FT_OK)
    return false;
  return std::equal(bytes.begin(), bytes.end(), now.begin());
}

// --channel-a/-b, --usb and --serial-enable on an adapter whose chip has no place for them: a usage error.
int CheckChipOptions(Console& console, const EepromWriteOptions& o, DWORD type) {
  const adapter::WriteRules writes = adapter::WritesOf(type);
  if ((o.channelA || o.channelB) && !writes.channelSettings) {
    console.err << "--channel-a and --channel-b are for "
                << ChipNames(
                       [](const adapter::ChipInfo& row) {
                         return adapter::WritesOf(row.Type()).channelSettings;
                       },
                       true)
                << " only; adapter " << o.adapter << " is of type " << configurator::DeviceTypeName(type)
                << "\n";
    return kUsage;
  }
  // A chip that stores one of the two (the newer chips keep the serial-number flag, not bcdUSB) has the other
  // named alone.
  const bool usbRefused = o.usb && writes.usbVersion == nullptr;
  const bool serialEnableRefused = o.serialEnable && writes.serialNumberEnable == nullptr;
  if ((usbRefused || serialEnableRefused) &&
      (writes.usbVersion != nullptr || writes.serialNumberEnable != nullptr)) {
    const bool usb = usbRefused;
    console.err << (usb ? "--usb is for " : "--serial-enable is for ")
                << ChipNames(
                       [usb](const adapter::ChipInfo& row) {
                         const adapter::WriteRules w = adapter::WritesOf(row.Type());
                         return usb ? w.usbVersion != nullptr : w.serialNumberEnable != nullptr;
                       },
                       true)
                << " only; adapter " << o.adapter << " is of type " << configurator::DeviceTypeName(type)
                << "\n";
    return kUsage;
  }
  if (usbRefused || serialEnableRefused) {
    console.err << "--usb and --serial-enable are for "
                << ChipNames(
                       [](const adapter::ChipInfo& row) {
                         const adapter::WriteRules w = adapter::WritesOf(row.Type());
                         return w.usbVersion != nullptr || w.serialNumberEnable != nullptr;
                       },
                       true)
                << " only; adapter " << o.adapter << " is of type " << configurator::DeviceTypeName(type)
                << "\n";
    return kUsage;
  }
  return kDone;
}

// The fields the write starts from: the adapter's, or the defaults asked for by name. A descriptor that
// cannot be read leaves nothing to keep: the fields not given would go to the EEPROM empty or unset, so
// the command line then wants every field, or the defaults.
int StartingFields(Session& session, const EepromWriteOptions& o, bool readOk, DescriptorFields& fields) {
  Console& console = session.Io();
  const DWORD type = session.DeviceType();
  if (readOk) fields = configurator::FieldsOf(session.Descriptor(), type, {});
  if (o.fromDefaults) {
    if (!o.serial) {
      console.err << "--from-defaults needs --serial: the serial number has no default (each adapter has "
                     "its own)\n";
      return kUsage;
    }
    FillDefaults(fields, type, *o.serial);
    console.err << "Поля, не заданные в командной строке, взяты из значений по умолчанию (--from-defaults)\n";
  } else if (!readOk) {
    const std::vector<std::string> missing = MissingFields(o, type);
    if (!missing.empty()) {
      std::string list;
      for (const auto& name : missing) list += (list.empty() ? "" : ", ") + name;
      console.err << "The descriptor could not be read (a blank or unreadable EEPROM), so there is nothing "
                     "to keep for the fields not given.\n"
                  << "Give these as well: " << list << "\n"
                  << "Or add --from-defaults to take the configurator's defaults for an adapter of type "
                  << configurator::DeviceTypeName(type)
                  << " for every field not given (--serial is still needed). The EEPROM was not changed.\n";
      return kUsage;
    }
  }
  return kDone;
}

// The fields given on the command line replace those the write starts from; returns which were given.
std::vector<FormField> ApplyOptions(const EepromWriteOptions& o, DescriptorFields& fields) {
  std::vector<FormField> given;
  const std::pair<const std::optional<std::string>*, std::string*> texts[] = {
      {&o.vid, &fields.vendorId},
      {&o.pid, &fields.productId},
      {&o.manufacturer, &fields.manufacturer},
      {&o.manufacturerId, &fields.manufacturerId},
      {&o.description, &fields.description},
      {&o.serial, &fields.serialNumber},
      {&o.maxPower, &fields.maxPower}};
  const FormField textFields[] = {FormField::VendorId,       FormField::ProductId,   FormField::Manufacturer,
                                  FormField::ManufacturerId, FormField::Description, FormField::SerialNumber,
                                  FormField::MaxPower};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    if (texts[i].first->has_value()) {
      *texts[i].second = **texts[i].first;
      given.push_back(textFields[i]);
    }
  }
  const std::tuple<const std::optional<bool>*, int*, FormField> lists[] = {
      {&o.pnp, &fields.pnp, FormField::Pnp},
      {&o.selfPowered, &fields.selfPowered, FormField::SelfPowered},
      {&o.remoteWakeup, &fields.remoteWakeup, FormField::RemoteWakeup}};
  for (const auto& [value, index, field] : lists) {
    if (value->has_value()) {
      *index = **value ? 1 : 0;
      given.push_back(field);
    }
  }
  if (o.usb) {
    fields.usbVersion = *o.usb == "2.0" ? 1 : 0;
    given.push_back(FormField::UsbVersion);
  }
  if (o.serialEnable) {
    fields.serialNumberEnable = *o.serialEnable;
    given.push_back(FormField::SerialNumberEnable);
  }
  if (o.channelA) {
    ApplyChannel(fields.channelA, *o.channelA);
    given.insert(given.end(),
                 {FormField::ChannelAMode, FormField::ChannelADriver, FormField::ChannelACurrent});
  }
  if (o.channelB) {
    ApplyChannel(fields.channelB, *o.channelB);
    given.insert(given.end(),
                 {FormField::ChannelBMode, FormField::ChannelBDriver, FormField::ChannelBCurrent});
  }
  return given;
}

// Programming the descriptor destroys the User Area: the bytes to write back, unless the loss was asked
// for. kFailure, with the reason printed, when they cannot be read or would not fit the new area.
int KeepUserArea(Session& session, const EepromWriteOptions& o, bool readOk, const DescriptorFields& fields,
                 std::vector<UCHAR>& kept) {
  Console& console = session.Io();
  if (o.dropUserArea) {
    console.err << "User Area не сохраняется (--drop-user-area)\n";
    return kDone;
  }
  if (!readOk) return kDone;
  const configurator::UserAreaRead& read = session.ReadUserAreaAgain();
  if (!read.result.Succeeded()) {
    const configurator::CallFailure& failure =
        read.result.sizeFailure ? *read.result.sizeFailure : *read.result.failure;
    session.ShowError(failure.call == configurator::Call::UaSize ? "Ошибка при чтении размера UA"
                                                                 : "Ошибка при чтении данных из UA",
                      failure.status, failure.detail);
    console.err << "EEPROM не изменена; --drop-user-area записывает дескриптор без User Area\n";
    return kFailure;
  }
  kept = read.Content();
  // The new strings decide the new User Area's size: bytes it cannot hold would be lost, so the write is
  // refused before anything is written unless the loss was asked for.
  if (!kept.empty()) {
    const std::optional<std::size_t> newSize = UserAreaSizeAfterWrite(session, fields);
    if (newSize && *newSize < kept.size()) {
      console.err << "User Area не поместится после записи: её данные (" << kept.size()
                  << " байт) больше нового размера UA (" << *newSize << " байт), потерялось бы "
                  << kept.size() - *newSize
                  << " байт. EEPROM не изменена; --drop-user-area записывает дескриптор без User Area\n";
      return kFailure;
    }
  }
  return kDone;
}

}  // namespace

std::size_t StringRoom(const adapter::eeprom::Layout& layout) {
  // The codec's own rule asked directly, so the figure is what programming accepts: only the total
  // counts, so one string is grown until it no longer fits.
  adapter::eeprom::Descriptor descriptor;
  descriptor.record.Version = 1;
  adapter::eeprom::Image image;
  std::size_t characters = 0;
  while (characters < 256) {
    descriptor.serialNumber.assign(characters + 1, 'A');
    if (adapter::eeprom::Encode(layout, descriptor, image) != FT_OK) break;
    ++characters;
  }
  return characters;
}

int RunEepromRead(adapter::AdapterLibrary& library, Console& console, int adapter, bool json, bool yes) {
  Session session(library, console);
  if (!session.Open(adapter, false)) return session.OpenFailure();
  if (const int offered = OfferInterruptedWriteBack(session, yes, false); offered != kDone) return offered;
  const DWORD type = session.DeviceType();
  DWORD uaSize = 0;
  FT_STATUS uaSizeStatus = FT_OK;
  std::string uaSizeDetail;
  const configurator::DescriptorRead read = session.Action([&] {
    configurator::DescriptorRead descriptor = configurator::ReadDescriptor(session.Adapter());
    // The size of the User Area, which the configurator shows with the descriptor.
    if (descriptor.result.Succeeded()) {
      uaSizeStatus = library.FT_EE_UASize(session.Handle(), &uaSize);
      if (uaSizeStatus != FT_OK) uaSizeDetail = library.LastErrorText();
    }
    return descriptor;
  });
  // A blank EEPROM (or one whose checksum does not match, which the chip ignores alike) holds no
  // descriptor: for a script that is an answer, not a failure.
  if (json && read.result.outcome == Outcome::Blank) {
    nlohmann::ordered_json out;
    out["adapter"] = adapter;
    out["adapterDescription"] = session.Description();
    out["type"] = configurator::DeviceTypeName(type);
    out["blank"] = true;
    out["status"] = "FT_EEPROM_NOT_PROGRAMMED";
    console.out << out.dump(2) << '\n';
    return kDone;
  }
  if (session.Print(read.result)) return kFailure;
  int badModes = 0;
  const DescriptorFields fields = configurator::FieldsOf(read, type, {}, &badModes);
  if (uaSizeStatus != FT_OK) session.ShowError("Ошибка при чтении размера UA", uaSizeStatus, uaSizeDetail);
  for (int i = 0; i < badModes; ++i) session.ShowError(configurator::kChannelModeErrorText, 0);
  if (uaSizeStatus != FT_OK || badModes > 0) return kFailure;

  const adapter::WriteRules writes = adapter::WritesOf(type);
  const bool dual = writes.channelSettings;
  const bool usbShown = writes.usbVersion != nullptr;
  const bool serialEnableShown = writes.serialNumberEnable != nullptr;
  const adapter::EepromRules* rules = adapter::FindEepromRules(type);
  const std::vector<ChipField> chipFields =
      rules != nullptr ? ChipFields(read.record, rules->recordVersion) : std::vector<ChipField>{};
  if (json) {
    nlohmann::ordered_json out;
    out["adapter"] = adapter;
    out["adapterDescription"] = session.Description();
    out["type"] = configurator::DeviceTypeName(type);
    out["blank"] = false;
    out["vid"] = fields.vendorId;
    out["pid"] = fields.productId;
    out["manufacturer"] = fields.manufacturer;
    out["manufacturerId"] = fields.manufacturerId;
    out["description"] = fields.description;
    out["serial"] = fields.serialNumber;
    out["maxPower"] = std::stoi(fields.maxPower);
    out["pnp"] = OnOff(fields.pnp);
    out["selfPowered"] = OnOff(fields.selfPowered);
    out["remoteWakeup"] = OnOff(fields.remoteWakeup);
    out["usb"] = usbShown ? nlohmann::ordered_json(fields.usbVersion == 1 ? "2.0" : "1.1")
                          : nlohmann::ordered_json(nullptr);
    out["serialEnable"] = serialEnableShown ? nlohmann::ordered_json(fields.serialNumberEnable)
                                            : nlohmann::ordered_json(nullptr);
    out["channelA"] = dual ? ChannelJson(fields.channelA) : nlohmann::ordered_json(nullptr);
    out["channelB"] = dual ? ChannelJson(fields.channelB) : nlohmann::ordered_json(nullptr);
    if (!chipFields.empty()) {
      nlohmann::ordered_json block = nlohmann::ordered_json::object();
      for (const ChipField& field : chipFields) block[std::string(field.name)] = field.value;
      out["chipFields"] = block;
    }
    out["userAreaSize"] = uaSize;
    console.out << out.dump(2) << '\n';
    return kDone;
  }

  console.out << "Устройство: " << session.Description() << " (Тип: " << configurator::DeviceTypeName(type)
              << ")\n"
              << "Vendor ID: " << fields.vendorId << '\n'
              << "Product ID: " << fields.productId << '\n'
              << "Производитель: " << fields.manufacturer << '\n'
              << "Код производителя: " << fields.manufacturerId << '\n'
              << "Описание устройства: " << fields.description << '\n'
              << "Серийный номер: " << fields.serialNumber << '\n'
              << "Макс. потребляемый ток, мА: " << fields.maxPower << '\n'
              << "Plug and Play: " << ItemText(kPnpItems, fields.pnp) << '\n'
              << "Питание: " << ItemText(kPowerItems, fields.selfPowered) << '\n'
              << "Remote WakeUp: " << ItemText(kWakeupItems, fields.remoteWakeup) << '\n';
  if (usbShown) console.out << "Версия USB: " << ItemText(kUsbItems, fields.usbVersion) << '\n';
  if (serialEnableShown)
    console.out << "Serial Number Enable: " << (fields.serialNumberEnable ? "да" : "нет") << '\n';
  if (dual) {
    console.out << "Канал A: " << ChannelText(fields.channelA) << '\n'
                << "Канал B: " << ChannelText(fields.channelB) << '\n';
  }
  if (!chipFields.empty()) {
    console.out << "Поля микросхемы:\n";
    for (const ChipField& field : chipFields)
      console.out << "  " << field.name << ": " << field.value << '\n';
  }
  console.out << configurator::UserAreaSizeCaption(uaSize) << '\n';
  return kDone;
}

int RunEepromWrite(adapter::AdapterLibrary& library, Console& console, const EepromWriteOptions& options) {
  // Vendor and Product IDs as lsusb prints them or with 0x go to the configurator's checks as they expect
  // them; anything else goes as typed and gets the configurator's own message.
  EepromWriteOptions o = options;
  if (o.vid) o.vid = NormalizeUsbId(*o.vid);
  if (o.pid) o.pid = NormalizeUsbId(*o.pid);
  Session session(library, console);
  // The read of the fields kept, the descriptor write and the User Area write-back are one change.
  if (!session.Open(o.adapter, true, true)) return session.OpenFailure();
  // A User Area to put back first: the write then keeps it across the new descriptor.
  if (const int offered = OfferInterruptedWriteBack(session, o.yes, o.noBackup); offered != kDone)
    return offered;
  const bool readOk = session.Descriptor().result.Succeeded();
  if (const int chip = CheckChipOptions(console, o, session.DeviceType()); chip != kDone) return chip;
  // A chip that keeps no Plug and Play flag (it reads back as "Разрешено" whatever is written) is told so
  // before anything is written, and the option is left out instead of being reported as not kept after.
  if (o.pnp && !adapter::WritesOf(session.DeviceType()).pnp) {
    console.err << "--pnp: an adapter of type " << configurator::DeviceTypeName(session.DeviceType())
                << " stores no Plug and Play flag (it reads back as \"Разрешено\"); --pnp is left out\n";
    o.pnp.reset();
  }

  Requested requested;
  if (const int start = StartingFields(session, o, readOk, requested.fields); start != kDone) return start;
  requested.given = ApplyOptions(o, requested.fields);
  if (CheckTextRoom(session, requested.fields, o) != kDone) return kFailure;
  std::vector<UCHAR> kept;
  if (KeepUserArea(session, o, readOk, requested.fields, kept) != kDone) return kFailure;

  // A kill between the two writes would lose the User Area: the write-back is recorded first.
  const std::string key = session.AdapterKey();
  const bool writeBack = !o.dropUserArea && readOk;
  const bool recorded = writeBack && !kept.empty();
  const auto record = [&] {
    std::string error;
    if (recorded && !RecordPendingWriteBack(key, session.Description(), kept, session.LastBackup(), error)) {
      session.ShowError("Запись о возврате User Area не сохранена: " + error, 0);
      console.err << "EEPROM не изменена\n";
      return static_cast<int>(kFailure);
    }
    return static_cast<int>(kDone);
  };

  bool programmed = false;
  int userArea = kDone;
  configurator::PreparedDescriptor prepared;
  const auto write = [&]() -> ChangeOutcome {
    if (configurator::NeedsVendorIdQuestion(requested.fields)) {
      const Answer answer = session.Dialogs().Ask(
          BoxKind::ConfirmRisk, std::string(configurator::kVendorIdQuestion), o.forceVid, "--force-vid");
      if (answer != Answer::Yes) {
        // The descriptor was not written: the User Area is where it was.
        if (recorded && UserAreaHolds(session, kept)) ClearPendingWriteBack(key);
        return {DeclinedExitCode(answer), false};
      }
    }
    const configurator::Result result = session.Action([&] {
      return configurator::WriteDescriptor(session.Adapter(), session.Descriptor().record, requested.fields,
                                           &prepared);
    });
    const bool failed = session.Print(result);
    programmed = result.outcome == Outcome::Done;
    if (programmed) {
      if (console.beforeUserAreaWriteBack) console.beforeUserAreaWriteBack(console);
      userArea = writeBack ? PutUserAreaBack(session, kept) : kDone;
      // Only this write's own record: one left by an earlier, killed write stays until it is restored.
      if (userArea == kDone && recorded) ClearPendingWriteBack(key);
    } else if (recorded && UserAreaHolds(session, kept)) {
      ClearPendingWriteBack(key);  // the descriptor was not written: the User Area is where it was
    }
    return {failed ? kFailure : kDone, programmed && userArea == kDone};
  };
  const int result = ChangeStep(
      session, {.skipBackup = o.noBackup, .clearsPendingRecord = false, .afterBackup = record}, write);
  if (result != kDone || !programmed) return result != kDone ? result : kFailure;

  const int readBack = CheckReadBack(session, requested, prepared.record.MaxPower);
  return userArea != kDone ? userArea : readBack;
}

int RunEepromErase(adapter::AdapterLibrary& library, Console& console, int adapter, bool yes, bool noBackup) {
  // Without the answer no change can follow, so neither the lock nor a backup is needed.
  const bool mayChange = yes || console.interactive;
  Session session(library, console);
  if (!session.Open(adapter, false, mayChange)) return session.OpenFailure();
  // A question still to be answered at the terminal is left to Ctrl-C: only an answered change is
  // finished against a stop signal.
  return ChangeStep(
      session, {.skipBackup = noBackup || !mayChange, .deferStop = yes}, [&]() -> ChangeOutcome {
        const Answer answer = session.Dialogs().Ask(
            BoxKind::ConfirmRisk, "Вы уверены, что хотите стереть всю информацию из EEPROM?", yes, "--yes");
        if (answer != Answer::Yes) return {DeclinedExitCode(answer), false};
        const configurator::Result result =
            session.Action([&] { return configurator::EraseEeprom(session.Adapter()); });
        const bool failed = session.Print(result);
        return {failed ? kFailure : kDone, result.outcome == Outcome::Done};
      });
}

int RunEepromDump(adapter::AdapterLibrary& library, Console& console, int adapter,
                  const std::filesystem::path& output, bool yes) {
  Session session(library, console);
  if (!session.Open(adapter, false)) return session.OpenFailure();
  if (const int offered = OfferInterruptedWriteBack(session, yes, false); offered != kDone) return offered;
  // The configurator's dump leaves out a word it cannot read and still reports the dump written; the
  // command line reads every word first, and a word that cannot be read fails the command, no file written.
  const std::vector<configurator::DumpWord> words =
      session.Action([&] { return configurator::ReadDumpWords(session.Adapter()); });
  for (const configurator::DumpWord& word : words) {
    if (word.status != FT_OK) {
      session.ShowError("Ошибка при чтении слова " + std::to_string(word.offset) + " EEPROM", word.status,
                        word.detail);
      console.err << "Дамп не записан\n";
      return kFailure;
    }
  }
  // "-": the text goes to standard output, the messages stay on the error stream.
  const bool toStream = output == "-";
  if (!toStream) {
    if (const configurator::Result checked = configurator::CheckDumpFile(output);
        checked.outcome != Outcome::Done) {
      session.Print(checked);
      return kFailure;
    }
  }
  return session.Print(configurator::WriteDump(words, output, toStream ? &console.out : nullptr)) ? kFailure
                                                                                                  : kDone;
}

int RunUaRead(adapter::AdapterLibrary& library, Console& console, int adapter, bool yes) {
  Session session(library, console);
  if (!session.Open(adapter, false)) return session.OpenFailure();
  if (const int offered = OfferInterruptedWriteBack(session, yes, false); offered != kDone) return offered;
  const configurator::UserAreaRead& read = session.ReadUserAreaAgain();
  const bool failed = session.Print(read.result);
  console.err << configurator::UserAreaSizeCaption(read.size) << '\n';
  if (failed) return kFailure;
  const std::string text = configurator::Cp1251ToUtf8(read.Text());
  if (!text.empty()) console.out << text << '\n';
  return kDone;
}

int RunUaWrite(adapter::AdapterLibrary& library, Console& console, int adapter,
               const std::optional<std::string>& text, const std::optional<std::filesystem::path>& file,
               bool noBackup) {
  std::vector<UCHAR> bytes;  // a file's bytes, stored exactly
  if (!text) {
    std::ifstream in(*file, std::ios::binary);
    if (!in) {
      console.err << "--file: " << file->string() << ": cannot be read (" << std::strerror(errno) << ")\n";
      return kUsage;
    }
    char buffer[1024];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      bytes.insert(bytes.end(), buffer, buffer + in.gcount());
      if (bytes.size() > 4096) {
        console.err << "ERROR: файл \"" << file->string() << "\" больше любой User Area\n";
        return kFailure;
      }
    }
    if (in.bad()) {
      console.err << "--file: " << file->string() << ": cannot be read (" << std::strerror(errno) << ")\n";
      return kUsage;
    }
  }
  if (text ? text->empty() : bytes.empty()) {
    console.err << "ua write: an empty text is not written; ua clear --yes empties the User Area\n";
    return kUsage;
  }
  Session session(library, console);
  if (!session.Open(adapter, false, true)) return session.OpenFailure();
  return ChangeStep(session, {.skipBackup = noBackup}, [&]() -> ChangeOutcome {
    const configurator::Result result = session.Action([&] {
      return text ? configurator::WriteUserAreaText(session.Adapter(), *text)
                  : configurator::WriteUserArea(session.Adapter(), bytes);
    });
    const bool failed = session.Print(result);
    // The configurator's box does not say by how much: the room and the text's size follow it.
    if (result.outcome == Outcome::TooLong && !result.sizeFailure)
      console.err << "  User Area вмещает " << result.room << " байт, в тексте " << result.length << '\n';
    const bool written = result.outcome == Outcome::Done;
    return {failed || !written ? kFailure : kDone, written};
  });
}

int RunUaClear(adapter::AdapterLibrary& library, Console& console, int adapter, bool yes, bool noBackup) {
  const bool mayChange = yes || console.interactive;
  Session session(library, console);
  if (!session.Open(adapter, false, mayChange)) return session.OpenFailure();
  // As in eeprom erase: not while a question waits.
  return ChangeStep(session, {.skipBackup = noBackup || !mayChange, .deferStop = yes},
                    [&]() -> ChangeOutcome {
                      const Answer answer = session.Dialogs().Ask(
                          BoxKind::ConfirmClear,
                          "Вы действительно ходите удалить всю информацию из User Area?", yes, "--yes");
                      if (answer != Answer::Yes) return {DeclinedExitCode(answer), false};
                      const configurator::Result result =
                          session.Action([&] { return configurator::ClearUserArea(session.Adapter()); });
                      const bool failed = session.Print(result);
                      return {failed ? kFailure : kDone, result.outcome == Outcome::Done};
                    });
}

}  // namespace cli
