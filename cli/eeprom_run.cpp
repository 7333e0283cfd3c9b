// The `eeprom …` and `ua …` commands that go through the configurator's form. Every rule of the
// descriptor and User Area editors is the configurator's own (configurator/core): the commands fill the
// in-memory form, run its handlers and read the form back. What the command line adds: automatic backups,
// and keeping the User Area across a descriptor write. The raw images are eeprom_image_run.cpp's.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "adapter/eeprom/codec.h"
#include "cli/commands.h"
#include "cli/eeprom_cli.h"
#include "cli/eeprom_form.h"
#include "cli/eeprom_image.h"
#include "cli/signals.h"
#include "configurator/core/cp1251.h"
#include "configurator/core/status_texts.h"

namespace cli {

using namespace configurator::form_names;

namespace {

bool HasSize(const std::optional<std::string>& text) { return text.has_value(); }

nlohmann::ordered_json ChannelJson(const configurator::FormView& view, const ChannelControls& controls) {
  nlohmann::ordered_json channel;
  const int mode = view.GetItemIndex(controls.mode);
  const int driver = view.GetItemIndex(controls.driver);
  channel["mode"] = mode >= 0 && mode < 4 ? nlohmann::ordered_json(kModeNames[mode]) : nullptr;
  channel["driver"] = driver >= 0 && driver < 2 ? nlohmann::ordered_json(kDriverNames[driver]) : nullptr;
  channel["highCurrent"] = view.GetChecked(controls.current);
  return channel;
}

nlohmann::ordered_json OnOff(int index) {
  return index < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(index != 0);
}

std::string ChannelText(const configurator::FormView& view, const ChannelControls& controls) {
  return ItemText(kModeItems, view.GetItemIndex(controls.mode)) + ", " +
         ItemText(kDriverItems, view.GetItemIndex(controls.driver)) +
         ", High current: " + (view.GetChecked(controls.current) ? "да" : "нет");
}

// Programming the descriptor has moved or cleared the User Area: writes the kept bytes back, zero-filled
// to the end of the new area, when they fit.
int PutUserAreaBack(Session& session, const std::vector<UCHAR>& kept) {
  if (kept.empty()) {
    session.Io().err << "User Area была пуста\n";
    return kDone;
  }
  DWORD size = 0;
  const FT_STATUS sizeStatus = session.Library().FT_EE_UASize(session.Handle(), &size);
  if (sizeStatus != FT_OK) {
    session.Form().ShowError("Ошибка при чтении размера UA", sizeStatus);
    session.Io().err << "User Area не записана обратно (" << kept.size() << " байт)\n";
    return kFailure;
  }
  if (kept.size() > size) {
    session.Io().err << "User Area не записана обратно: её данные (" << kept.size()
                     << " байт) больше нового размера UA (" << size << " байт)\n";
    return kFailure;
  }
  std::vector<UCHAR> buffer(size, 0);
  std::copy(kept.begin(), kept.end(), buffer.begin());
  const FT_STATUS status = session.Library().FT_EE_UAWrite(session.Handle(), buffer.data(), size);
  if (status != FT_OK) {
    session.Form().ShowError("Ошибка при записи в UA", status);
    return kFailure;
  }
  session.Io().err << "User Area записана обратно: " << kept.size() << " байт, размер UA " << size
                   << " байт\n";
  return kDone;
}

// A descriptor write killed before it wrote the User Area back left a record for the open adapter, whose
// notice Session::Open has printed. At a terminal the command asks whether to write the kept bytes back
// now, keeping the new descriptor (what `ua write --file` of the notice does); with `yes` it does so
// without asking; elsewhere it goes on as before. The write-back is a change like any other: the adapter's
// lock, a backup unless `noBackup`, then the write, which a stop signal does not cut. kDone when there was
// nothing to do, the answer was No, or the User Area is back (the record is then gone and the form holds
// the User Area read again); otherwise the exit code to end the command with.
int OfferInterruptedWriteBack(Session& session, bool yes, bool noBackup) {
  Console& console = session.Io();
  const std::string key = session.AdapterKey();
  auto pending = FindPendingWriteBack(key);
  if (!pending || (!yes && !(console.interactive && console.in != nullptr))) return kDone;
  std::ifstream in(pending->userAreaFile, std::ios::binary);
  std::vector<UCHAR> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.eof() && !in) {
    session.Form().ShowError("Файл User Area \"" + pending->userAreaFile.string() + "\" не прочитан", 0);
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
  if (!session.Backup(noBackup)) return kFailure;
  int result = kDone;
  {
    const DeferredStop deferred;
    result = PutUserAreaBack(session, kept);
    if (result == kDone) ClearPendingWriteBack(key);
  }
  if (const int signal = StopSignalGuard::Pending(); signal != 0)
    return StoppedAfterChange(console, signal, result == kDone);
  if (result != kDone) return result;
  session.Dialogs().Hold();
  session.Form().N6Click();
  session.Dialogs().Drop();
  session.Dialogs().ResetCounts();
  return kDone;
}

// Reads the descriptor back and compares the fields the command line set: a value the adapter does not
// keep (the manufacturer ID is not stored apart from the serial number; a chip may have no place for a
// flag) is reported instead of passing as written.
int CheckReadBack(Session& session, const FormSnapshot& requested, WORD programmedMaxPower) {
  auto& view = session.View();
  session.Dialogs().Hold();
  session.Form().N1Click();
  if (session.Dialogs().failures > 0) {
    session.Dialogs().Release();
    session.Dialogs().ResetCounts();
    return kFailure;
  }
  session.Dialogs().Drop();
  session.Dialogs().ResetCounts();
  int result = kDone;
  for (const auto& wanted : requested.values) {
    std::string expected, found;
    if (wanted.control.rfind("Edit", 0) == 0) {
      expected = wanted.control == kMaxPowerEdit
                     ? std::to_string(static_cast<std::int16_t>(programmedMaxPower))
                     : wanted.text;
      found = view.GetText(wanted.control);
    } else if (wanted.control.rfind("ComboBox", 0) == 0) {
      expected = std::to_string(wanted.index);
      found = std::to_string(view.GetItemIndex(wanted.control));
    } else {
      expected = wanted.checked ? "да" : "нет";
      found = view.GetChecked(wanted.control) ? "да" : "нет";
    }
    if (expected == found) continue;
    if (wanted.control.rfind("ComboBox", 0) == 0) {
      expected = ComboItemText(wanted.control, wanted.index);
      found = ComboItemText(wanted.control, view.GetItemIndex(wanted.control));
    }
    session.Io().err << "Внимание: поле \"" << ControlLabel(wanted.control)
                     << "\" после записи читается как \"" << found << "\", а не \"" << expected << "\"\n";
    result = kFailure;
  }
  if (result != kDone) {
    session.Io().err << "Адаптер хранит не все заданные значения\n";
  }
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
                                                 {o.pnp.has_value(), "--pnp"},
                                                 {o.selfPowered.has_value(), "--self-powered"},
                                                 {o.remoteWakeup.has_value(), "--remote-wakeup"}};
  for (const auto& [given, name] : common) {
    if (!given) missing.emplace_back(name);
  }
  const adapter::WriteRules writes = adapter::WritesOf(type);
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

// --from-defaults: the form as a fresh descriptor for the adapter type. The settings are the configurator's
// own defaults (InitProgramData: 90 mA, Plug and Play, self-powered, remote wake-up, USB 1.1, no serial
// number enable, channels 232 UART with the D2XX driver at normal current). The configurator has no
// defaults for the identity, so it is the one the chip shows while its EEPROM is blank (the chip table's):
// 0403:6001 "FTDI" / "USB <-> Serial" (AM, BM), 0403:6010 "FTDI" / "Dual RS232" (FT2232C); a type the
// form does not lay out gets the BM's. The serial number has none: it is given, and the manufacturer ID is
// its leading letters (what it reads back as), or "FT" when it has none.
void FillDefaults(configurator::FormView& view, DWORD type, const std::string& serial) {
  FT_PROGRAM_DATA r{};
  configurator::Configurator::InitProgramData(r);
  const adapter::ChipInfo* row = adapter::FindChip(type);
  if (row == nullptr || row->blankDescription.empty()) row = adapter::FindChip(adapter::Chip::BM);
  const adapter::WriteRules writes = adapter::WritesOf(type);
  const std::string manufacturerId = adapter::eeprom::ManufacturerIdFromSerial(serial);
  char productId[8];
  std::snprintf(productId, sizeof productId, "%.4X", static_cast<unsigned>(row->productId));
  view.SetText(kVendorIdEdit, "0403");
  view.SetText(kProductIdEdit, productId);
  view.SetText(kManufacturerEdit, "FTDI");
  view.SetText(kManufacturerIdEdit, manufacturerId.empty() ? "FT" : manufacturerId);
  view.SetText(kDescriptionEdit, std::string(row->blankDescription));
  view.SetText(kSerialNumberEdit, serial);
  view.SetText(kMaxPowerEdit, std::to_string(r.MaxPower));
  view.SetItemIndex(kPnpCombo, r.PnP != 0 ? 1 : 0);
  view.SetItemIndex(kPowerCombo, r.SelfPowered != 0 ? 1 : 0);
  view.SetItemIndex(kRemoteWakeupCombo, r.RemoteWakeup != 0 ? 1 : 0);
  if (writes.usbVersion != nullptr)
    view.SetItemIndex(kUsbVersionCombo, r.*writes.usbVersion == 0x0200 ? 1 : 0);
  if (writes.serialNumberEnable != nullptr)
    view.SetChecked(kSerialNumberEnableCheck, r.*writes.serialNumberEnable != 0);
  if (writes.channelSettings) {
    auto mode = [](UCHAR fifo, UCHAR fifoTar, UCHAR fastSer) {
      return fifo ? 1 : fifoTar ? 2 : fastSer ? 3 : 0;
    };
    view.SetItemIndex(kChannelA.mode, mode(r.IFAIsFifo, r.IFAIsFifoTar, r.IFAIsFastSer));
    view.SetItemIndex(kChannelA.driver, r.AIsVCP != 0 ? 1 : 0);
    view.SetChecked(kChannelA.current, r.AIsHighCurrent != 0);
    view.SetItemIndex(kChannelB.mode, mode(r.IFBIsFifo, r.IFBIsFifoTar, r.IFBIsFastSer));
    view.SetItemIndex(kChannelB.driver, r.BIsVCP != 0 ? 1 : 0);
    view.SetChecked(kChannelB.current, r.BIsHighCurrent != 0);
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

// The size of the User Area that the form's strings leave once programmed, by the one rule of the codec
// (FindUserArea) on the adapter's part; nothing when the strings cannot be encoded (the configurator's
// checks then refuse the write) or the chip is not one the codec knows.
std::optional<std::size_t> UserAreaSizeAfterWrite(Session& session) {
  namespace ee = adapter::eeprom;
  const std::optional<ee::Layout> programmed = ProgrammedLayout(session);
  if (!programmed) return std::nullopt;
  const ee::Layout layout = *programmed;
  ee::Descriptor descriptor;
  const auto& view = session.View();
  const auto manufacturer = configurator::Utf8ToCp1251(view.GetText(kManufacturerEdit));
  const auto description = configurator::Utf8ToCp1251(view.GetText(kDescriptionEdit));
  const auto serial = configurator::Utf8ToCp1251(view.GetText(kSerialNumberEdit));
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
int CheckTextRoom(Session& session, const EepromWriteOptions& o) {
  const std::optional<adapter::eeprom::Layout> layout = ProgrammedLayout(session);
  const std::array<const std::optional<std::string>*, 4> given = {&o.manufacturer, &o.manufacturerId,
                                                                  &o.description, &o.serial};
  std::array<std::size_t, 4> length{};
  std::size_t stored = 0;
  for (std::size_t i = 0; i < kTextFields.size(); ++i) {
    const auto bytes = configurator::Utf8ToCp1251(session.View().GetText(kTextFields[i].control));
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
    session.Form().ShowError("Поле \"" + std::string(field.label) + "\" (" + std::string(field.option) +
                                 ") слишком длинное (символов: " + std::to_string(length[i]) +
                                 ", осталось места: " + std::to_string(left) + ")",
                             0, detail);
    session.Dialogs().ResetCounts();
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
  if (!session.Open(adapter, false)) return kFailure;
  if (const int offered = OfferInterruptedWriteBack(session, yes, false); offered != kDone) return offered;
  const DWORD type = session.DeviceType();
  // A blank EEPROM (or one whose checksum does not match, which the chip ignores alike) holds no
  // descriptor: for a script that is an answer, not a failure.
  if (json) session.Dialogs().Hold();
  session.Form().N1Click();
  if (json) {
    const auto& failed = session.Dialogs().failureTexts;
    if (failed.size() == 1 &&
        failed.front() == configurator::ErrorText("Ошибка при чтении из EEPROM", FT_EEPROM_NOT_PROGRAMMED)) {
      session.Dialogs().Drop();
      session.Dialogs().ResetCounts();
      nlohmann::ordered_json out;
      out["adapter"] = adapter;
      out["adapterDescription"] = session.Description();
      out["type"] = configurator::DeviceTypeName(type);
      out["blank"] = true;
      out["status"] = "FT_EEPROM_NOT_PROGRAMMED";
      console.out << out.dump(2) << '\n';
      return kDone;
    }
    session.Dialogs().Release();
  }
  const int result = session.HandlerResult();
  if (result != kDone) return result;

  const auto& view = session.View();
  const adapter::WriteRules writes = adapter::WritesOf(type);
  const bool dual = writes.channelSettings;
  const bool usbShown = writes.usbVersion != nullptr;
  const bool serialEnableShown = writes.serialNumberEnable != nullptr;
  // The size as the read put it into Label19's caption.
  const std::optional<DWORD> uaSize = UserAreaSize(session);

  if (json) {
    nlohmann::ordered_json out;
    out["adapter"] = adapter;
    out["adapterDescription"] = session.Description();
    out["type"] = configurator::DeviceTypeName(type);
    out["blank"] = false;
    out["vid"] = view.GetText(kVendorIdEdit);
    out["pid"] = view.GetText(kProductIdEdit);
    out["manufacturer"] = view.GetText(kManufacturerEdit);
    out["manufacturerId"] = view.GetText(kManufacturerIdEdit);
    out["description"] = view.GetText(kDescriptionEdit);
    out["serial"] = view.GetText(kSerialNumberEdit);
    out["maxPower"] = std::stoi(view.GetText(kMaxPowerEdit));
    out["pnp"] = OnOff(view.GetItemIndex(kPnpCombo));
    out["selfPowered"] = OnOff(view.GetItemIndex(kPowerCombo));
    out["remoteWakeup"] = OnOff(view.GetItemIndex(kRemoteWakeupCombo));
    out["usb"] = usbShown ? nlohmann::ordered_json(view.GetItemIndex(kUsbVersionCombo) == 1 ? "2.0" : "1.1")
                          : nlohmann::ordered_json(nullptr);
    out["serialEnable"] = serialEnableShown
                              ? nlohmann::ordered_json(view.GetChecked(kSerialNumberEnableCheck))
                              : nlohmann::ordered_json(nullptr);
    out["channelA"] = dual ? ChannelJson(view, kChannelA) : nlohmann::ordered_json(nullptr);
    out["channelB"] = dual ? ChannelJson(view, kChannelB) : nlohmann::ordered_json(nullptr);
    out["userAreaSize"] = uaSize ? nlohmann::ordered_json(*uaSize) : nlohmann::ordered_json(nullptr);
    console.out << out.dump(2) << '\n';
    return kDone;
  }

  console.out << "Устройство: " << session.Description() << " (Тип: " << configurator::DeviceTypeName(type)
              << ")\n"
              << "Vendor ID: " << view.GetText(kVendorIdEdit) << '\n'
              << "Product ID: " << view.GetText(kProductIdEdit) << '\n'
              << "Производитель: " << view.GetText(kManufacturerEdit) << '\n'
              << "Код производителя: " << view.GetText(kManufacturerIdEdit) << '\n'
              << "Описание устройства: " << view.GetText(kDescriptionEdit) << '\n'
              << "Серийный номер: " << view.GetText(kSerialNumberEdit) << '\n'
              << "Макс. потребляемый ток, мА: " << view.GetText(kMaxPowerEdit) << '\n'
              << "Plug and Play: " << ItemText(kPnpItems, view.GetItemIndex(kPnpCombo)) << '\n'
              << "Питание: " << ItemText(kPowerItems, view.GetItemIndex(kPowerCombo)) << '\n'
              << "Remote WakeUp: " << ItemText(kWakeupItems, view.GetItemIndex(kRemoteWakeupCombo)) << '\n';
  if (usbShown)
    console.out << "Версия USB: " << ItemText(kUsbItems, view.GetItemIndex(kUsbVersionCombo)) << '\n';
  if (serialEnableShown) {
    console.out << "Serial Number Enable: " << (view.GetChecked(kSerialNumberEnableCheck) ? "да" : "нет")
                << '\n';
  }
  if (dual) {
    console.out << "Канал A: " << ChannelText(view, kChannelA) << '\n'
                << "Канал B: " << ChannelText(view, kChannelB) << '\n';
  }
  console.out << view.GetText(kUserAreaLabel) << '\n';
  return kDone;
}

int RunEepromWrite(adapter::AdapterLibrary& library, Console& console, const EepromWriteOptions& options) {
  // Vendor and Product IDs as lsusb prints them or with 0x go to the form as its checks expect them;
  // anything else goes as typed and gets the configurator's own message.
  EepromWriteOptions o = options;
  if (o.vid) o.vid = NormalizeUsbId(*o.vid);
  if (o.pid) o.pid = NormalizeUsbId(*o.pid);
  Session session(library, console);
  // The read of the fields kept, the descriptor write and the User Area write-back are one change.
  if (!session.Open(o.adapter, true, true)) return kFailure;
  // A User Area to put back first: the write then keeps it across the new descriptor.
  if (const int offered = OfferInterruptedWriteBack(session, o.yes, o.noBackup); offered != kDone)
    return offered;
  auto& view = session.View();
  const bool readOk = !view.GetText(kVendorIdEdit).empty();

  const DWORD type = session.DeviceType();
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
  if ((o.usb && writes.usbVersion == nullptr) || (o.serialEnable && writes.serialNumberEnable == nullptr)) {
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

  // A descriptor that cannot be read leaves nothing to keep: the fields not given would go to the EEPROM
  // empty or unset. The command line then wants every field, or the defaults asked for by name.
  if (o.fromDefaults) {
    if (!o.serial) {
      console.err << "--from-defaults needs --serial: the serial number has no default (each adapter has "
                     "its own)\n";
      return kUsage;
    }
    FillDefaults(view, type, *o.serial);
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

  // The fields given on the command line go into the form; the rest stay as the read (or the defaults)
  // left them.
  const std::pair<const std::optional<std::string>*, std::string_view> texts[] = {
      {&o.vid, kVendorIdEdit},
      {&o.pid, kProductIdEdit},
      {&o.manufacturer, kManufacturerEdit},
      {&o.manufacturerId, kManufacturerIdEdit},
      {&o.description, kDescriptionEdit},
      {&o.serial, kSerialNumberEdit},
      {&o.maxPower, kMaxPowerEdit}};
  std::vector<std::string_view> given;  // the controls the command line set, checked after the write
  for (const auto& [value, control] : texts) {
    if (HasSize(*value)) {
      view.SetText(control, **value);
      given.push_back(control);
    }
  }
  const std::pair<const std::optional<bool>*, std::string_view> lists[] = {
      {&o.pnp, kPnpCombo}, {&o.selfPowered, kPowerCombo}, {&o.remoteWakeup, kRemoteWakeupCombo}};
  for (const auto& [value, control] : lists) {
    if (value->has_value()) {
      view.SetItemIndex(control, **value ? 1 : 0);
      given.push_back(control);
    }
  }
  if (o.usb) {
    view.SetItemIndex(kUsbVersionCombo, *o.usb == "2.0" ? 1 : 0);
    given.push_back(kUsbVersionCombo);
  }
  if (o.serialEnable) {
    view.SetChecked(kSerialNumberEnableCheck, *o.serialEnable);
    given.push_back(kSerialNumberEnableCheck);
  }
  for (const auto& [spec, controls] :
       {std::pair{&o.channelA, kChannelA}, std::pair{&o.channelB, kChannelB}}) {
    if (!*spec) continue;
    ApplyChannel(view, controls, **spec);
    given.insert(given.end(), {controls.mode, controls.driver, controls.current});
  }
  const FormSnapshot requested = Snapshot(view, given);
  if (CheckTextRoom(session, o) != kDone) return kFailure;

  // Programming the descriptor destroys the User Area: keep its bytes to write them back.
  std::vector<UCHAR> kept;
  if (o.dropUserArea) {
    console.err << "User Area не сохраняется (--drop-user-area)\n";
  } else if (readOk) {
    DWORD size = 0;
    FT_STATUS status = library.FT_EE_UASize(session.Handle(), &size);
    if (status != FT_OK) {
      session.Form().ShowError("Ошибка при чтении размера UA", status);
      console.err << "EEPROM не изменена; --drop-user-area записывает дескриптор без User Area\n";
      return kFailure;
    }
    std::vector<UCHAR> bytes(size, 0);
    DWORD count = 0;
    status = size ? library.FT_EE_UARead(session.Handle(), bytes.data(), size, &count) : FT_OK;
    if (status != FT_OK) {
      session.Form().ShowError("Ошибка при чтении данных из UA", status);
      console.err << "EEPROM не изменена; --drop-user-area записывает дескриптор без User Area\n";
      return kFailure;
    }
    kept = Content(std::move(bytes));
  }

  // The new strings decide the new User Area's size: bytes it cannot hold would be lost, so the write is
  // refused before anything is written unless the loss was asked for.
  if (!kept.empty()) {
    const std::optional<std::size_t> newSize = UserAreaSizeAfterWrite(session);
    if (newSize && *newSize < kept.size()) {
      console.err << "User Area не поместится после записи: её данные (" << kept.size()
                  << " байт) больше нового размера UA (" << *newSize << " байт), потерялось бы "
                  << kept.size() - *newSize
                  << " байт. EEPROM не изменена; --drop-user-area записывает дескриптор без User Area\n";
      return kFailure;
    }
  }

  if (!session.Backup(o.noBackup)) return kFailure;

  // A kill between the two writes would lose the User Area: the write-back is recorded first.
  const std::string key = session.AdapterKey();
  const bool writeBack = !o.dropUserArea && readOk;
  if (writeBack && !kept.empty()) {
    std::string error;
    if (!RecordPendingWriteBack(key, session.Description(), kept, session.LastBackup(), error)) {
      session.Form().ShowError("Запись о возврате User Area не сохранена: " + error, 0);
      console.err << "EEPROM не изменена\n";
      return kFailure;
    }
  }

  bool programmed = false;
  int result = kDone;
  int userArea = kDone;
  {
    const DeferredStop deferred;
    session.Dialogs().confirmRisk = o.forceVid;
    session.Dialogs().confirmRiskFlag = "--force-vid";
    session.Form().N2Click();
    programmed = session.Dialogs().failures == 0 && !session.Dialogs().reports.empty();
    result = session.HandlerResult();
    if (result == kDone && programmed) {
      TestHoldBeforeWriteBack(console);
      userArea = writeBack ? PutUserAreaBack(session, kept) : kDone;
      // Only this write's own record: one left by an earlier, killed write stays until it is restored.
      if (userArea == kDone && writeBack && !kept.empty()) ClearPendingWriteBack(key);
    } else if (writeBack && !kept.empty() && UserAreaHolds(session, kept)) {
      ClearPendingWriteBack(key);  // the descriptor was not written: the User Area is where it was
    }
  }
  if (const int signal = StopSignalGuard::Pending(); signal != 0) {
    return StoppedAfterChange(console, signal, result == kDone && programmed && userArea == kDone);
  }
  if (result != kDone || !programmed) return result != kDone ? result : kFailure;

  const WORD programmedMaxPower = session.Form().State().ProgramData.MaxPower;
  const int readBack = CheckReadBack(session, requested, programmedMaxPower);
  return userArea != kDone ? userArea : readBack;
}

int RunEepromErase(adapter::AdapterLibrary& library, Console& console, int adapter, bool yes, bool noBackup) {
  // Without the answer no change can follow, so neither the lock nor a backup is needed.
  const bool mayChange = yes || console.interactive;
  Session session(library, console);
  if (!session.Open(adapter, false, mayChange)) return kFailure;
  if (mayChange && !session.Backup(noBackup)) return kFailure;
  session.Dialogs().confirmRisk = yes;
  int result = kDone;
  {
    // A question still to be answered at the terminal is left to Ctrl-C: only an answered change is
    // finished against a stop signal.
    std::optional<DeferredStop> deferred;
    if (yes) deferred.emplace();
    session.Form().N12Click();
    const bool erased = !session.Dialogs().reports.empty();
    result = session.HandlerResult();
    if (result == kDone && erased) ClearPendingWriteBack(session.AdapterKey());
  }
  if (const int signal = StopSignalGuard::Pending(); signal != 0 && yes)
    return StoppedAfterChange(console, signal, result == kDone);
  return result;
}

int RunEepromDump(adapter::AdapterLibrary& library, Console& console, int adapter,
                  const std::filesystem::path& output, bool yes) {
  Session session(library, console);
  if (!session.Open(adapter, false)) return kFailure;
  if (const int offered = OfferInterruptedWriteBack(session, yes, false); offered != kDone) return offered;
  // The configurator's dump leaves out a word it cannot read and still reports the dump written; the
  // command line reads every word first, and a word that cannot be read fails the command, no file written.
  const auto words = static_cast<unsigned>(adapter::DefaultEepromWords(session.DeviceType()));
  for (unsigned offset = 0; offset < words; ++offset) {
    WORD word = 0;
    if (const FT_STATUS status = library.FT_ReadEE(session.Handle(), offset, &word); status != FT_OK) {
      session.Form().ShowError("Ошибка при чтении слова " + std::to_string(offset) + " EEPROM", status);
      console.err << "Дамп не записан\n";
      return kFailure;
    }
  }
  session.Form().State().DumpFile = output;
  // "-": the text goes to standard output, the messages stay on the error stream.
  if (output == "-") session.Form().State().DumpStream = &console.out;
  session.Form().Button1Click();
  return session.HandlerResult();
}

int RunUaRead(adapter::AdapterLibrary& library, Console& console, int adapter, bool yes) {
  Session session(library, console);
  if (!session.Open(adapter, false)) return kFailure;
  if (const int offered = OfferInterruptedWriteBack(session, yes, false); offered != kDone) return offered;
  session.Form().N6Click();
  const int result = session.HandlerResult();
  console.err << session.View().GetText(kUserAreaLabel) << '\n';
  if (result != kDone) return result;
  const std::string text = session.View().GetText(kUserAreaMemo);
  if (!text.empty()) console.out << text << '\n';
  return kDone;
}

int RunUaWrite(adapter::AdapterLibrary& library, Console& console, int adapter,
               const std::optional<std::string>& text, const std::optional<std::filesystem::path>& file,
               bool noBackup) {
  std::string memo;
  if (text) {
    memo = *text;
  } else {
    // The file's bytes are stored exactly: shown through the code page, which gives every byte a
    // character, they come back unchanged when the User Area editor encodes the memo.
    std::ifstream in(*file, std::ios::binary);
    if (!in) {
      console.err << "--file: " << file->string() << ": cannot be read (" << std::strerror(errno) << ")\n";
      return kUsage;
    }
    std::string bytes;
    char buffer[1024];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
      if (bytes.size() > 4096) {
        console.err << "ERROR: файл \"" << file->string() << "\" больше любой User Area\n";
        return kFailure;
      }
    }
    if (in.bad()) {
      console.err << "--file: " << file->string() << ": cannot be read (" << std::strerror(errno) << ")\n";
      return kUsage;
    }
    memo = configurator::Cp1251ToUtf8(bytes);
  }
  if (memo.empty()) {
    console.err << "ua write: an empty text is not written; ua clear --yes empties the User Area\n";
    return kUsage;
  }
  Session session(library, console);
  if (!session.Open(adapter, false, true)) return kFailure;
  if (!session.Backup(noBackup)) return kFailure;
  session.View().SetText(kUserAreaMemo, memo);
  bool written = false;
  bool tooLong = false;
  int result = kDone;
  {
    const DeferredStop deferred;
    session.Form().N4Click();
    written = !session.Dialogs().reports.empty();
    const auto& failed = session.Dialogs().failureTexts;
    tooLong = std::find(failed.begin(), failed.end(),
                        configurator::ErrorText("Размер текста больше, чем свободное место в User Area",
                                                FT_OK)) != failed.end();
    result = session.HandlerResult();
    // The User Area holds what the user chose now: a write-back still pending is done with.
    if (result == kDone && written) ClearPendingWriteBack(session.AdapterKey());
  }
  // The configurator's box does not say by how much: the room and the text's size follow it.
  const std::optional<DWORD> size = tooLong ? UserAreaSize(session) : std::nullopt;
  const auto bytes = configurator::Utf8ToCp1251(memo);
  if (size && bytes)
    console.err << "  User Area вмещает " << *size << " байт, в тексте " << bytes->size() << '\n';
  if (const int signal = StopSignalGuard::Pending(); signal != 0)
    return StoppedAfterChange(console, signal, result == kDone && written);
  return result == kDone && !written ? kFailure : result;
}

int RunUaClear(adapter::AdapterLibrary& library, Console& console, int adapter, bool yes, bool noBackup) {
  const bool mayChange = yes || console.interactive;
  Session session(library, console);
  if (!session.Open(adapter, false, mayChange)) return kFailure;
  if (mayChange && !session.Backup(noBackup)) return kFailure;
  session.Dialogs().confirmClear = yes;
  int result = kDone;
  {
    std::optional<DeferredStop> deferred;  // as in eeprom erase: not while a question waits
    if (yes) deferred.emplace();
    session.Form().N5Click();
    const bool cleared = !session.Dialogs().reports.empty();
    result = session.HandlerResult();
    if (result == kDone && cleared) ClearPendingWriteBack(session.AdapterKey());
  }
  if (const int signal = StopSignalGuard::Pending(); signal != 0 && yes)
    return StoppedAfterChange(console, signal, result == kDone);
  return result;
}

}  // namespace cli
