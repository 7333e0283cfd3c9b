// The `eeprom …` and `ua …` commands. Every rule of the descriptor and User Area editors is the
// configurator's own (configurator/core): the commands fill the in-memory form, run its handlers and
// read the form back. What the command line adds: automatic backups, keeping the User Area across a
// descriptor write, raw images and their restore.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "adapter/eeprom/codec.h"
#include "cli/commands.h"
#include "cli/detail.h"
#include "cli/eeprom_cli.h"
#include "cli/eeprom_image.h"
#include "cli/signals.h"
#include "configurator/core/cp1251.h"
#include "configurator/core/status_texts.h"

namespace cli {
namespace {

// Command-line names of the items of the form's drop-down lists, in item order.
constexpr std::array<std::string_view, 4> kModeNames = {"uart", "fifo", "cpu-fifo", "fast-serial"};
constexpr std::array<std::string_view, 2> kDriverNames = {"d2xx", "vcp"};
constexpr std::array<std::string_view, 2> kCurrentNames = {"normal", "high"};

// Items of the form's drop-down lists as the form shows them.
constexpr std::array<std::string_view, 4> kModeItems = {"232 UART", "245 FIFO", "CPU FIFO", "Fast Serial"};
constexpr std::array<std::string_view, 2> kDriverItems = {"D2XX-Driver", "VCP-Driver"};
constexpr std::array<std::string_view, 2> kPnpItems = {"Запрещено", "Разрешено"};
constexpr std::array<std::string_view, 2> kPowerItems = {"От USB", "От устройства"};
constexpr std::array<std::string_view, 2> kWakeupItems = {"Невозможно", "Возможно"};
constexpr std::array<std::string_view, 2> kUsbItems = {"USB 1.1", "USB 2.0"};

// The controls of one FT2232C channel.
struct ChannelControls {
  std::string_view mode, driver, current;
};
constexpr ChannelControls kChannelA = {"ComboBox6", "ComboBox4", "CheckBox1"};
constexpr ChannelControls kChannelB = {"ComboBox7", "ComboBox5", "CheckBox2"};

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

bool HasSize(const std::optional<std::string>& text) { return text.has_value(); }

// The User Area's bytes up to the last non-zero one: what a write puts back, zero-filled to the end.
std::vector<UCHAR> Content(std::vector<UCHAR> bytes) {
  while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
  return bytes;
}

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

// The size of the User Area as the library reports it, for the reports of the commands.
std::optional<DWORD> UserAreaSize(Session& session) {
  DWORD size = 0;
  if (session.Library().FT_EE_UASize(session.Handle(), &size) != FT_OK) return std::nullopt;
  return size;
}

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

FormSnapshot Snapshot(const configurator::FormView& view, const std::vector<std::string_view>& controls) {
  FormSnapshot snapshot;
  for (std::string_view control : controls) {
    snapshot.values.push_back(
        {control, view.GetText(control), view.GetItemIndex(control), view.GetChecked(control)});
  }
  return snapshot;
}

// The form's names for the controls a write sets, for the report of the read-back.
std::string_view ControlLabel(std::string_view control) {
  static const std::pair<std::string_view, std::string_view> labels[] = {
      {"Edit1", "Vendor ID"},
      {"Edit2", "Product ID"},
      {"Edit3", "Производитель"},
      {"Edit4", "Код производителя"},
      {"Edit5", "Описание устройства"},
      {"Edit6", "Серийный номер"},
      {"Edit7", "Макс. потребляемый ток, мА"},
      {"ComboBox1", "Plug and Play"},
      {"ComboBox2", "Питание"},
      {"ComboBox3", "Remote WakeUp"},
      {"ComboBox8", "Версия USB"},
      {"CheckBox3", "Serial Number Enable"},
      {"ComboBox6", "Канал A, режим работы"},
      {"ComboBox4", "Канал A, тип драйвера"},
      {"CheckBox1", "Канал A, High current"},
      {"ComboBox7", "Канал B, режим работы"},
      {"ComboBox5", "Канал B, тип драйвера"},
      {"CheckBox2", "Канал B, High current"}};
  for (const auto& [name, label] : labels) {
    if (name == control) return label;
  }
  return control;
}

std::string ComboItemText(std::string_view control, int index) {
  if (control == "ComboBox1") return ItemText(kPnpItems, index);
  if (control == "ComboBox2") return ItemText(kPowerItems, index);
  if (control == "ComboBox3") return ItemText(kWakeupItems, index);
  if (control == "ComboBox8") return ItemText(kUsbItems, index);
  if (control == "ComboBox6" || control == "ComboBox7") return ItemText(kModeItems, index);
  return ItemText(kDriverItems, index);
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
      expected = wanted.control == "Edit7" ? std::to_string(static_cast<std::int16_t>(programmedMaxPower))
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
  if (type == FT_DEVICE_BM || type == FT_DEVICE_2232C) {
    if (!o.usb) missing.emplace_back("--usb");
    if (!o.serialEnable) missing.emplace_back("--serial-enable");
  }
  if (type == FT_DEVICE_2232C) {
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
// defaults for the identity, so it is the one the chip shows while its EEPROM is blank: 0403:6001 "FTDI" /
// "USB <-> Serial" (AM, BM), 0403:6010 "FTDI" / "Dual RS232" (FT2232C). The serial number has none: it is
// given, and the manufacturer ID is its leading letters (what it reads back as), or "FT" when it has none.
void FillDefaults(configurator::FormView& view, DWORD type, const std::string& serial) {
  FT_PROGRAM_DATA r{};
  configurator::Configurator::InitProgramData(r);
  const bool dual = type == FT_DEVICE_2232C;
  const std::string manufacturerId = adapter::eeprom::ManufacturerIdFromSerial(serial);
  view.SetText("Edit1", "0403");
  view.SetText("Edit2", dual ? "6010" : "6001");
  view.SetText("Edit3", "FTDI");
  view.SetText("Edit4", manufacturerId.empty() ? "FT" : manufacturerId);
  view.SetText("Edit5", dual ? "Dual RS232" : "USB <-> Serial");
  view.SetText("Edit6", serial);
  view.SetText("Edit7", std::to_string(r.MaxPower));
  view.SetItemIndex("ComboBox1", r.PnP != 0 ? 1 : 0);
  view.SetItemIndex("ComboBox2", r.SelfPowered != 0 ? 1 : 0);
  view.SetItemIndex("ComboBox3", r.RemoteWakeup != 0 ? 1 : 0);
  if (type == FT_DEVICE_BM) {
    view.SetItemIndex("ComboBox8", r.USBVersion == 0x0200 ? 1 : 0);
    view.SetChecked("CheckBox3", r.SerNumEnable != 0);
  }
  if (dual) {
    view.SetItemIndex("ComboBox8", r.USBVersion5 == 0x0200 ? 1 : 0);
    view.SetChecked("CheckBox3", r.SerNumEnable5 != 0);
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
// know. Only an FT2232C's part varies (on a 93C46 the User Area ends sooner, in front of word 63); AM and
// BM always use 64 words, and nothing is read for them.
std::optional<adapter::eeprom::Layout> ProgrammedLayout(Session& session) {
  namespace ee = adapter::eeprom;
  ee::Chip chip;
  if (!ee::ChipForDeviceType(session.DeviceType(), chip)) return std::nullopt;
  std::size_t words = 0;
  AdapterPart part;
  std::size_t failedOffset = 0;
  if (chip == ee::Chip::FT2232C && ProbeAdapterPart(session.Library(), session.Handle(), session.DeviceType(),
                                                    part, failedOffset) == FT_OK)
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
  const auto manufacturer = configurator::Utf8ToCp1251(view.GetText("Edit3"));
  const auto description = configurator::Utf8ToCp1251(view.GetText("Edit5"));
  const auto serial = configurator::Utf8ToCp1251(view.GetText("Edit6"));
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

// The text fields of the descriptor: the configurator's limit for each (Windows-1251 characters, one byte
// each), and whether the EEPROM stores it (the manufacturer ID is only read back from the serial number).
struct TextField {
  std::string_view control, label, option;
  std::size_t limit;
  bool stored;
};
constexpr std::array<TextField, 4> kTextFields = {
    {{"Edit3", "Производитель", "--manufacturer", 32, true},
     {"Edit4", "Код производителя", "--manufacturer-id", 16, false},
     {"Edit5", "Описание устройства", "--description", 64, true},
     {"Edit6", "Серийный номер", "--serial", 16, true}}};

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
               std::string(configurator::kDeviceTypeNames[session.DeviceType()]) + " вместе: не более " +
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

// For the tests of an interrupted change: with QUORIN7BOX_TEST_HOLD_BEFORE_UA_WRITE_BACK set, the command
// stops between the descriptor write and the User Area write-back, says so, and goes on once a stop
// signal has come (or after 30 s), so that a test can kill it exactly there.
void TestHoldBeforeWriteBack(Console& console) {
  if (std::getenv("QUORIN7BOX_TEST_HOLD_BEFORE_UA_WRITE_BACK") == nullptr) return;
  console.err << "[test] descriptor written, holding before the User Area write-back" << std::endl;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (StopSignalGuard::Pending() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The chip type an image was made for, by its bcdDevice word, as the status bar names types.
std::string ImageChipName(WORD bcdDevice) {
  switch (bcdDevice) {
    case 0x0200:
      return std::string(configurator::kDeviceTypeNames[FT_DEVICE_AM]);
    case 0x0400:
      return std::string(configurator::kDeviceTypeNames[FT_DEVICE_BM]);
    case 0x0500:
      return std::string(configurator::kDeviceTypeNames[FT_DEVICE_2232C]);
    default: {
      char text[48];
      std::snprintf(text, sizeof text, "неизвестного (bcdDevice %.4X)", static_cast<unsigned>(bcdDevice));
      return text;
    }
  }
}

// The end of a change during which a stop signal came: the change has run to its end (or failed on its
// own), and the command now stops with the signal's exit code.
int StoppedAfterChange(Console& console, int signal, bool changeDone) {
  console.err << (changeDone ? "Изменение EEPROM завершено; " : "") << "команда остановлена сигналом "
              << StopSignalName(signal) << '\n';
  return StopExitCode(signal);
}

}  // namespace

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

int RunEepromRead(adapter::AdapterLibrary& library, Console& console, int adapter, bool json) {
  Session session(library, console);
  if (!session.Open(adapter, false)) return kFailure;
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
      out["type"] = configurator::kDeviceTypeNames[type];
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
  const bool dual = type == FT_DEVICE_2232C;
  const bool usbShown = dual || type == FT_DEVICE_BM;
  // The size as the read put it into Label19's caption.
  const std::optional<DWORD> uaSize = UserAreaSize(session);

  if (json) {
    nlohmann::ordered_json out;
    out["adapter"] = adapter;
    out["adapterDescription"] = session.Description();
    out["type"] = configurator::kDeviceTypeNames[type];
    out["blank"] = false;
    out["vid"] = view.GetText("Edit1");
    out["pid"] = view.GetText("Edit2");
    out["manufacturer"] = view.GetText("Edit3");
    out["manufacturerId"] = view.GetText("Edit4");
    out["description"] = view.GetText("Edit5");
    out["serial"] = view.GetText("Edit6");
    out["maxPower"] = std::stoi(view.GetText("Edit7"));
    out["pnp"] = OnOff(view.GetItemIndex("ComboBox1"));
    out["selfPowered"] = OnOff(view.GetItemIndex("ComboBox2"));
    out["remoteWakeup"] = OnOff(view.GetItemIndex("ComboBox3"));
    if (usbShown) {
      out["usb"] = view.GetItemIndex("ComboBox8") == 1 ? "2.0" : "1.1";
      out["serialEnable"] = view.GetChecked("CheckBox3");
    } else {
      out["usb"] = nullptr;
      out["serialEnable"] = nullptr;
    }
    out["channelA"] = dual ? ChannelJson(view, kChannelA) : nlohmann::ordered_json(nullptr);
    out["channelB"] = dual ? ChannelJson(view, kChannelB) : nlohmann::ordered_json(nullptr);
    out["userAreaSize"] = uaSize ? nlohmann::ordered_json(*uaSize) : nlohmann::ordered_json(nullptr);
    console.out << out.dump(2) << '\n';
    return kDone;
  }

  console.out << "Устройство: " << session.Description() << " (Тип: " << configurator::kDeviceTypeNames[type]
              << ")\n"
              << "Vendor ID: " << view.GetText("Edit1") << '\n'
              << "Product ID: " << view.GetText("Edit2") << '\n'
              << "Производитель: " << view.GetText("Edit3") << '\n'
              << "Код производителя: " << view.GetText("Edit4") << '\n'
              << "Описание устройства: " << view.GetText("Edit5") << '\n'
              << "Серийный номер: " << view.GetText("Edit6") << '\n'
              << "Макс. потребляемый ток, мА: " << view.GetText("Edit7") << '\n'
              << "Plug and Play: " << ItemText(kPnpItems, view.GetItemIndex("ComboBox1")) << '\n'
              << "Питание: " << ItemText(kPowerItems, view.GetItemIndex("ComboBox2")) << '\n'
              << "Remote WakeUp: " << ItemText(kWakeupItems, view.GetItemIndex("ComboBox3")) << '\n';
  if (usbShown) {
    console.out << "Версия USB: " << ItemText(kUsbItems, view.GetItemIndex("ComboBox8")) << '\n'
                << "Serial Number Enable: " << (view.GetChecked("CheckBox3") ? "да" : "нет") << '\n';
  }
  if (dual) {
    console.out << "Канал A: " << ChannelText(view, kChannelA) << '\n'
                << "Канал B: " << ChannelText(view, kChannelB) << '\n';
  }
  console.out << view.GetText("Label19") << '\n';
  return kDone;
}

int RunEepromWrite(adapter::AdapterLibrary& library, Console& console, const EepromWriteOptions& options) {
  // Vendor and Product IDs as lsusb prints them or with 0x go to the form as its checks expect them;
  // anything else goes as typed and gets the configurator's own message.
  EepromWriteOptions o = options;
  if (o.vid) o.vid = NormalizeUsbId(*o.vid);
  if (o.pid) o.pid = NormalizeUsbId(*o.pid);
  Session session(library, console);
  if (!session.Open(o.adapter, true)) return kFailure;
  // The read of the fields kept, the descriptor write and the User Area write-back are one change.
  if (!session.LockForChange()) return kFailure;
  auto& view = session.View();
  const bool readOk = !view.GetText("Edit1").empty();

  const DWORD type = session.DeviceType();
  if ((o.channelA || o.channelB) && type != FT_DEVICE_2232C) {
    console.err << "--channel-a and --channel-b are for an FT2232C only; adapter " << o.adapter
                << " is of type " << configurator::kDeviceTypeNames[type] << "\n";
    return kUsage;
  }
  if ((o.usb || o.serialEnable) && type != FT_DEVICE_2232C && type != FT_DEVICE_BM) {
    console.err << "--usb and --serial-enable are for a BM or an FT2232C only; adapter " << o.adapter
                << " is of type " << configurator::kDeviceTypeNames[type] << "\n";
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
                  << configurator::kDeviceTypeNames[type]
                  << " for every field not given (--serial is still needed). The EEPROM was not changed.\n";
      return kUsage;
    }
  }

  // The fields given on the command line go into the form; the rest stay as the read (or the defaults)
  // left them.
  const std::pair<const std::optional<std::string>*, std::string_view> texts[] = {
      {&o.vid, "Edit1"},          {&o.pid, "Edit2"},
      {&o.manufacturer, "Edit3"}, {&o.manufacturerId, "Edit4"},
      {&o.description, "Edit5"},  {&o.serial, "Edit6"},
      {&o.maxPower, "Edit7"}};
  std::vector<std::string_view> given;  // the controls the command line set, checked after the write
  for (const auto& [value, control] : texts) {
    if (HasSize(*value)) {
      view.SetText(control, **value);
      given.push_back(control);
    }
  }
  const std::pair<const std::optional<bool>*, std::string_view> lists[] = {
      {&o.pnp, "ComboBox1"}, {&o.selfPowered, "ComboBox2"}, {&o.remoteWakeup, "ComboBox3"}};
  for (const auto& [value, control] : lists) {
    if (value->has_value()) {
      view.SetItemIndex(control, **value ? 1 : 0);
      given.push_back(control);
    }
  }
  if (o.usb) {
    view.SetItemIndex("ComboBox8", *o.usb == "2.0" ? 1 : 0);
    given.push_back("ComboBox8");
  }
  if (o.serialEnable) {
    view.SetChecked("CheckBox3", *o.serialEnable);
    given.push_back("CheckBox3");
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
  Session session(library, console);
  if (!session.Open(adapter, false)) return kFailure;
  // Without the answer no change can follow, so no backup is needed.
  const bool mayChange = yes || console.interactive;
  if (mayChange && !session.LockForChange()) return kFailure;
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
                  const std::filesystem::path& output) {
  Session session(library, console);
  if (!session.Open(adapter, false)) return kFailure;
  // The configurator's dump leaves out a word it cannot read and still reports the dump written; the
  // command line reads every word first, and a word that cannot be read fails the command, no file written.
  const unsigned words = session.DeviceType() == FT_DEVICE_2232C ? 128 : 64;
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

int RunEepromBackup(adapter::AdapterLibrary& library, Console& console, int adapter,
                    const std::filesystem::path& file) {
  // Raw bytes would only garble a terminal: a usage error, before the adapter is touched.
  if (file == "-" && console.out.rdbuf() == std::cout.rdbuf() && ::isatty(STDOUT_FILENO)) {
    console.err << "eeprom backup: standard output is a terminal; give a FILE, or send - into a pipe or a "
                   "file\n";
    return kUsage;
  }
  Session session(library, console);
  if (!session.Open(adapter, false)) return kFailure;
  AdapterPart part;
  adapter::eeprom::Image image;
  std::size_t failedOffset = 0;
  FT_STATUS status = ProbeAdapterPart(library, session.Handle(), session.DeviceType(), part, failedOffset);
  if (status == FT_OK) status = ReadPartForBackup(library, session.Handle(), part, image, failedOffset);
  if (status != FT_OK) {
    session.Form().ShowError("Ошибка при чтении слова " + std::to_string(failedOffset) + " EEPROM", status);
    return kFailure;
  }
  std::string error;
  if (file == "-") {
    // Raw bytes on standard output, for a pipe or a file the shell opened; never onto a terminal.
    if (!WriteImageStream(console.out, image, error)) {
      session.Form().ShowError(error, 0);
      return kFailure;
    }
    console.err << "Образ EEPROM (" << image.size() << " слов) записан в стандартный вывод\n";
  } else if (!SaveImageFile(file, image, error)) {
    session.Form().ShowError(error, 0);
    return kFailure;
  } else {
    console.err << "Образ EEPROM (" << image.size() << " слов) записан в файл \"" << file.string() << "\"\n";
  }
  if (part.Words() == 0) PrintUnknownPart(console.err, part, image.size());
  return kDone;
}

int RunEepromRestore(adapter::AdapterLibrary& library, Console& console, int adapter,
                     const std::filesystem::path& file, bool noBackup) {
  namespace ee = adapter::eeprom;
  ee::Image image;
  std::string error;
  // A file that cannot be opened is a usage error, as a missing one is; one that is no image fails.
  if (std::ifstream probe(file, std::ios::binary); !probe) {
    console.err << file.string() << ": cannot be read (" << std::strerror(errno) << ")\n";
    return kUsage;
  }
  if (!LoadImageFile(file, image, error)) {
    console.err << "ERROR: " << error << '\n';
    return kFailure;
  }
  Session session(library, console);
  if (!session.Open(adapter, false)) return kFailure;
  if (!session.LockForChange()) return kFailure;
  auto& form = session.Form();
  const std::string typeName(configurator::kDeviceTypeNames[session.DeviceType()]);

  // The image must be one of this adapter's type, of its part's size, and intact: a wrong file is refused
  // before anything is written.
  ee::Chip chip;
  if (!ee::ChipForDeviceType(session.DeviceType(), chip)) {
    form.ShowError("Восстановление образа для адаптера типа " + typeName + " не поддерживается", 0);
    return kFailure;
  }
  AdapterPart part;
  std::size_t failedOffset = 0;
  FT_STATUS status = ProbeAdapterPart(library, session.Handle(), session.DeviceType(), part, failedOffset);
  if (status != FT_OK) {
    form.ShowError("Ошибка при чтении слова " + std::to_string(failedOffset) + " EEPROM", status);
    return kFailure;
  }
  const ee::Layout layout = ee::LayoutForPart(chip, image.size());
  const bool sizeKnown = part.Words() != 0;
  if (layout.words != image.size() || (sizeKnown && image.size() != part.Words())) {
    std::string wanted;
    if (!sizeKnown) {
      wanted =
          chip == ee::Chip::FT2232C ? "128, 256 или 512 байт" : std::to_string(ee::k93C46Words * 2) + " байт";
    } else if (chip == ee::Chip::FT2232C) {
      wanted = std::string(ee::PartName(part.Words())) + ", " + std::to_string(part.Words() * 2) + " байт";
    } else {
      wanted = std::to_string(part.Words() * 2) + " байт";
    }
    form.ShowError("Размер образа (" + std::to_string(image.size() * 2) +
                       " байт) не подходит к EEPROM адаптера типа " + typeName + " (" + wanted + ")",
                   0);
    return kFailure;
  }
  if (!ee::ChecksumValid(layout, image)) {
    form.ShowError("Неверная контрольная сумма образа \"" + file.string() +
                       "\"; чистую EEPROM даёт команда eeprom erase",
                   0);
    return kFailure;
  }
  // An FT2232C part whose size its words do not show: a blank one is about to be programmed anyway, and
  // the image, naming its own part, says which layout is meant; the read-back below checks that the part
  // is that size. Anything else on such a part would be written blind: refused.
  if (!sizeKnown) {
    if (!part.probe.blank) {
      form.ShowError("Размер EEPROM адаптера не определён; образ не записан", 0);
      PrintDetail(console.err, part.probe.reason);
      return kFailure;
    }
    if ((image[0x14 / 2] & 0xFF) != ee::EepromTypeByte(image.size())) {
      form.ShowError("Образ \"" + file.string() +
                         "\" не называет свою EEPROM (байт 0x14), а размер чистой EEPROM " +
                         "адаптера не определён; образ не записан",
                     0);
      return kFailure;
    }
  }
  // The chip type an image was made for is its bcdDevice word (AM 0x0200, BM 0x0400, FT2232C 0x0500):
  // AM and BM images are of one size, and one programmed onto the other type reads back different.
  if (const std::string imageType = ImageChipName(image[3]); imageType != typeName) {
    form.ShowError("Образ \"" + file.string() + "\" сделан для адаптера типа " + imageType +
                       ", а адаптер типа " + typeName + "; образ не записан",
                   0);
    return kFailure;
  }
  ee::Descriptor descriptor;
  status = ee::Decode(layout, image, descriptor);
  if (status != FT_OK) {
    form.ShowError("Образ \"" + file.string() + "\" не читается как дескриптор", status);
    return kFailure;
  }
  ee::UserAreaPlace place;
  std::vector<UCHAR> userArea;
  if (ee::FindUserArea(layout, image, place) == FT_OK && place.size > 0) {
    userArea.resize(place.size);
    DWORD count = 0;
    ee::ReadUserArea(layout, image, userArea.data(), static_cast<DWORD>(userArea.size()), &count);
    userArea.resize(count);
  }

  if (!session.Backup(noBackup, &part)) return kFailure;

  // Programming the descriptor clears the User Area until the image's one is written: recorded first, as
  // in eeprom write, so that a kill in between is noticed.
  const std::string key = session.AdapterKey();
  const std::vector<UCHAR> pending = Content(userArea);
  if (!pending.empty()) {
    std::string error;
    if (!RecordPendingWriteBack(key, session.Description(), pending, session.LastBackup(), error)) {
      form.ShowError("Запись о возврате User Area не сохранена: " + error, 0);
      console.err << "EEPROM не изменена\n";
      return kFailure;
    }
  }

  // The adapter library writes no single words: the image goes back as its descriptor and its User Area,
  // and every word of the part is then read back and compared.
  std::array<char, kManufacturerBufferSize + 1> manufacturer{};
  std::array<char, kManufacturerIdBufferSize + 1> manufacturerId{};
  std::array<char, kDescriptionBufferSize + 1> description{};
  std::array<char, kSerialNumberBufferSize + 1> serialNumber{};
  FT_PROGRAM_DATA record = descriptor.record;
  record.Manufacturer = manufacturer.data();
  record.ManufacturerId = manufacturerId.data();
  record.Description = description.data();
  record.SerialNumber = serialNumber.data();
  ee::ToRecord(descriptor, record);
  record.Signature1 = 0;
  record.Signature2 = 0xFFFFFFFF;
  record.Version = 1;
  bool written = false;
  {
    const DeferredStop deferred;
    status = library.FT_EE_Program(session.Handle(), &record);
    if (status != FT_OK) {
      form.ShowError("Ошибка при программировании EEPROM", status);
    } else {
      TestHoldBeforeWriteBack(console);
      const std::optional<DWORD> newSize = UserAreaSize(session);
      written = true;
      if (newSize && *newSize > 0) {
        std::vector<UCHAR> buffer(*newSize, 0);
        std::copy_n(userArea.begin(), std::min<std::size_t>(userArea.size(), *newSize), buffer.begin());
        status = library.FT_EE_UAWrite(session.Handle(), buffer.data(), *newSize);
        if (status != FT_OK) {
          form.ShowError("Ошибка при записи в UA", status);
          written = false;
        }
      }
      if (written) ClearPendingWriteBack(key);
    }
  }
  if (const int signal = StopSignalGuard::Pending(); signal != 0)
    return StoppedAfterChange(console, signal, written);
  if (!written) return kFailure;

  // The part is told again from what it now holds: a read-back of fewer words than the part has, or of
  // a part smaller than the image, would see the words just written at their wrapped addresses and pass.
  AdapterPart after;
  status = ProbeAdapterPart(library, session.Handle(), session.DeviceType(), after, failedOffset);
  if (status != FT_OK) {
    form.ShowError("Ошибка при чтении слова " + std::to_string(failedOffset) + " EEPROM", status);
    return kFailure;
  }
  if (after.Words() != image.size()) {
    form.ShowError(after.Words() == 0
                       ? "После записи размер EEPROM адаптера не определяется; EEPROM не совпадает с образом"
                       : "EEPROM адаптера (" + std::string(ee::PartName(after.Words())) + ", " +
                             std::to_string(after.Words() * 2) + " байт) не того размера, что образ (" +
                             std::to_string(image.size() * 2) + " байт): EEPROM не совпадает с образом",
                   0);
    PrintDetail(console.err, after.probe.reason);
    return kFailure;
  }
  const ee::Image& readBack = after.probe.image;
  const std::size_t words = image.size();
  int differences = 0;
  for (std::size_t k = 0; k < words; ++k) {
    if (readBack[k] == image[k]) continue;
    if (++differences <= 16) {
      char line[80];
      std::snprintf(line, sizeof line, "  слово %.2zX: в образе %.4X, в EEPROM %.4X\n", k,
                    static_cast<unsigned>(image[k]), static_cast<unsigned>(readBack[k]));
      console.err << line;
    }
  }
  if (differences > 0) {
    form.ShowError("EEPROM отличается от образа в " + std::to_string(differences) + " словах", 0);
    return kFailure;
  }
  console.err << "EEPROM восстановлена из файла \"" << file.string() << "\": все " << words
              << " слов совпадают с образом\n";
  return kDone;
}

int RunUaRead(adapter::AdapterLibrary& library, Console& console, int adapter) {
  Session session(library, console);
  if (!session.Open(adapter, false)) return kFailure;
  session.Form().N6Click();
  const int result = session.HandlerResult();
  console.err << session.View().GetText("Label19") << '\n';
  if (result != kDone) return result;
  const std::string text = session.View().GetText("Memo1");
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
  if (!session.Open(adapter, false)) return kFailure;
  if (!session.LockForChange()) return kFailure;
  if (!session.Backup(noBackup)) return kFailure;
  session.View().SetText("Memo1", memo);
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
  Session session(library, console);
  if (!session.Open(adapter, false)) return kFailure;
  const bool mayChange = yes || console.interactive;
  if (mayChange && !session.LockForChange()) return kFailure;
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
