// The configurator's operations and the boxes that report their results.
#include "configurator/core/operations.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <utility>

#include "adapter/chips.h"
#include "common/file_messages.h"
#include "common/file_write.h"
#include "configurator/core/cp1251.h"
#include "configurator/core/status_texts.h"

namespace configurator {

namespace {

// The record version the descriptor of an adapter of `deviceType` is read and written in: the chip's own
// (2 to 5 on the newer chips, so the library fills and takes the block that holds their fields, the
// serial-number flag among them), and 1 for the AM, BM, FT2232C and the types whose EEPROM is not laid out.
DWORD RecordVersionFor(DWORD deviceType) {
  // The max also lifts a table entry of version 0 to 1, so the header never carries 0.
  const adapter::EepromRules* rules = adapter::FindEepromRules(deviceType);
  return rules != nullptr ? std::max<DWORD>(rules->recordVersion, 1) : 1;
}

// The two signatures mark the record as valid for the D2XX EEPROM calls, and the version tells the
// library how much of the structure it may use. It has to be set before each of those calls.
void WriteHeader(FT_PROGRAM_DATA& record, DWORD version = 1) {
  record.Signature1 = 0;
  record.Signature2 = 0xFFFFFFFF;
  record.Version = version;
}

// A record is copied and kept longer than the buffers its string pointers lead to, so the pointers
// are nulled rather than left dangling.
void ClearStringFields(FT_PROGRAM_DATA& record) {
  record.Manufacturer = nullptr;
  record.ManufacturerId = nullptr;
  record.Description = nullptr;
  record.SerialNumber = nullptr;
}

// Upper case and zero-padded, the form that PrepareDescriptor accepts back: 0x403 becomes "0403".
// The mask keeps the result at four digits, well inside the buffer.
std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%.4X", value & 0xFFFFu);
  return text;
}

// A field as the adapter counts it: its Windows-1251 bytes. A text that the code page cannot hold is kept
// as it is; it fails every digit check it meets, and the write refuses it on its own.
std::string FieldBytes(const std::string& text) {
  if (auto bytes = Utf8ToCp1251(text)) return *bytes;
  return text;
}

// strchr also finds the terminating zero of its string, so a zero byte in the text has to be
// refused separately. Empty text passes; the callers check the length first.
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
  // Refuses empty text and a sign with no digits behind it.
  if (pos == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; pos < text.size(); ++pos) {
    if (text[pos] < '0' || text[pos] > '9') return std::nullopt;
    value = value * 10 + (text[pos] - '0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is. One
    // more than the positive maximum is let through here because "-2147483648" needs it; without
    // the minus sign, 2147483648 is refused after the loop.
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// Channel-mode list item -> the three flags (IsFifo, IsFifoTar, IsFastSer); any other index leaves them.
void CollectChannelMode(int item, UCHAR& isFifo, UCHAR& isFifoTar, UCHAR& isFastSer) {
  // A known item sets all three flags, so no flag of the mode held before stays on beside the new
  // one. ChannelModeItem is the reverse of this mapping.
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

// The USB version list: item 0 is USB 1.1, item 1 and no selection USB 2.0, others leave the field.
void CollectUsbVersion(int item, WORD& field) {
  if (item == 0) field = 0x0110;
  if (item == 1 || item == -1) field = 0x0200;
}

// The text is that of the library's last error, so this has to run straight after the failed call,
// before another library call can replace it.
CallFailure Failed(const Adapter& adapter, Call call, FT_STATUS status) {
  return {call, status, adapter.library.LastErrorText()};
}

Result LibraryError(Operation operation, const CallFailure& failure) {
  Result result{operation, Outcome::LibraryError};
  result.failure = failure;
  return result;
}

// The descriptor's strings: their labels, their limits and the box of one too long.
struct StringField {
  Field field;
  std::string_view label;
  // Counted in Windows-1251 bytes, after conversion: 16 Cyrillic letters take 32 bytes in UTF-8
  // but 16 here, so they fit a limit of 16.
  std::size_t limit;
  std::string_view tooLong;
  std::string_view missing;
};
// The order is part of the logic: PrepareDescriptor walks this table by index beside its own
// arrays of texts and targets, and the first row that fails is the one reported. A row moved or
// added here needs the same change in both arrays.
constexpr StringField kStringFields[] = {
    {Field::Manufacturer, "Производитель", 32, "Слишком большой размер названия производителя",
     "Поле \"Производитель\" должно быть заполнено"},
    {Field::ManufacturerId, "Код производителя", 16, "Слишком большой размер строки с кодом производителя",
     "Поле \"Код производителя\" должно быть заполнено"},
    {Field::Description, "Описание устройства", 64, "Слишком большое описание устройства",
     "Поле \"Описание устройства\" должно быть заполнено"},
    {Field::SerialNumber, "Серийный номер", 16, "Слишком большой размер строки с серийным номером",
     "Поле \"Серийный номер\" должно быть заполнено"}};

// Null for a field that is not one of the four strings; ReportsFor relies on that to tell the
// maximum power from them.
const StringField* StringFieldOf(Field field) {
  for (const StringField& f : kStringFields) {
    if (f.field == field) return &f;
  }
  return nullptr;
}

std::string NotCp1251Text(std::string_view label) {
  return "Поле \"" + std::string(label) + "\" содержит символ, которого нет в кодовой странице Windows-1251";
}

constexpr std::string_view kNotWrittenText = "Данные не были записаны в EERPOM";

Report FailureReport(std::string_view message, const CallFailure& failure) {
  return {BoxKind::Failure, std::string(message), failure.status, failure.detail};
}

// For a failure with no library call behind it, so the status and detail keep the defaults of
// Report.
Report RefusalReport(std::string_view message) { return {BoxKind::Failure, std::string(message)}; }

std::string_view CallMessage(Operation operation, Call call) {
  switch (call) {
    case Call::EeRead:
      return "Ошибка при чтении из EEPROM";
    case Call::EeProgram:
      return "Ошибка при программировании EEPROM";
    case Call::EraseEe:
      return "Ошибка при стирании EEPROM";
    case Call::UaSize:
      return "Ошибка при чтении размера UA";
    case Call::UaRead:
      return "Ошибка при чтении данных из UA";
    case Call::UaWrite:
      // Clearing is a write of zero bytes through the same library call, so only the operation
      // tells the two messages apart.
      return operation == Operation::ClearUserArea ? "Ошибка при очистке UA" : "Ошибка при записи в UA";
    case Call::ReadEe:
      return "Ошибка при чтении из EEPROM";
  }
  return "Ошибка";
}

// Empty means that success shows no box: the reads are silent, and ReportsFor words the dump
// itself because its text depends on the target.
std::string_view DoneMessage(Operation operation) {
  switch (operation) {
    case Operation::WriteDescriptor:
      return "Данные успешно занесены в EEPROM";
    case Operation::Erase:
      return "EEPROM успешно очищена";
    case Operation::WriteUserArea:
      return "Данные успешно записаны в UA";
    case Operation::ClearUserArea:
      return "Информация из User Area была удалена";
    case Operation::ReadDescriptor:
    case Operation::ReadUserArea:
    case Operation::Dump:
      break;
  }
  return {};
}

}  // namespace

// Turns a result into boxes in the order they are to be shown, without showing them. An empty list
// is a normal answer, for example after a successful read.
std::vector<Report> ReportsFor(const Result& result) {
  std::vector<Report> reports;
  // Comes ahead of the outcome because a User Area operation can go on after its size query
  // failed. A read whose size query and read call both fail thus gives two boxes, the size first.
  if (result.sizeFailure)
    reports.push_back(FailureReport(CallMessage(result.operation, Call::UaSize), *result.sizeFailure));
  switch (result.outcome) {
    case Outcome::Done:
      if (result.operation == Operation::Dump) {
        reports.push_back({BoxKind::Done, result.toStream
                                              ? "Данные записаны в стандартный вывод"
                                              : "Данные записаны в файл \"" + result.text + "\""});
      } else if (const std::string_view done = DoneMessage(result.operation); !done.empty()) {
        reports.push_back({BoxKind::Done, std::string(done)});
      }
      break;
    // An empty User Area text ends here: nothing was written, so no success is claimed.
    case Outcome::NothingToDo:
      break;
    case Outcome::Blank:
    case Outcome::LibraryError:
      // A failed size query is reported once, ahead of everything else.
      if (result.failure && !(result.sizeFailure && result.failure->call == Call::UaSize))
        reports.push_back(
            FailureReport(CallMessage(result.operation, result.failure->call), *result.failure));
      break;
    // A refused descriptor string gives two boxes, the reason and then the notice that nothing was
    // written; the User Area gives the reason alone.
    case Outcome::TooLong:
      if (result.field == Field::UserArea) {
        reports.push_back(RefusalReport("Размер текста больше, чем свободное место в User Area"));
      } else if (const StringField* f = StringFieldOf(result.field)) {
        reports.push_back(RefusalReport(f->tooLong));
        reports.push_back(RefusalReport(kNotWrittenText));
      }
      break;
    case Outcome::NotCp1251:
      if (result.field == Field::UserArea) {
        reports.push_back(RefusalReport(NotCp1251Text("User Area")));
      } else if (const StringField* f = StringFieldOf(result.field)) {
        reports.push_back(RefusalReport(NotCp1251Text(f->label)));
        reports.push_back(RefusalReport(kNotWrittenText));
      }
      break;
    // PrepareDescriptor gives this outcome for the two IDs only, so a field other than the Vendor
    // ID is the Product ID.
    case Outcome::Invalid:
      reports.push_back(RefusalReport(result.field == Field::VendorId ? "Неверное значение Vendor ID"
                                                                      : "Неверное значение Product ID"));
      break;
    case Outcome::Missing:
      if (const StringField* f = StringFieldOf(result.field)) {
        reports.push_back(RefusalReport(f->missing));
      } else {
        // The one field without a row in kStringFields that PrepareDescriptor reports as missing.
        reports.push_back(RefusalReport("Поле \"Макс. потребляемый ток\" должно быть заполнено"));
      }
      break;
    case Outcome::NotANumber:
      reports.push_back({BoxKind::Exception, "'" + result.text + "' is not a valid integer value"});
      break;
    case Outcome::NoAdapter:
      reports.push_back({BoxKind::Done, "Нет открытого порта"});
      break;
    case Outcome::FileError:
      if (result.toStream) {
        reports.push_back(RefusalReport("Ошибка при записи в стандартный вывод"));
      } else {
        // `created` picks the wording: CheckDumpFile clears it when the target cannot be used at
        // all, so the message speaks of creating the file instead of writing it.
        reports.push_back({BoxKind::Failure,
                           (result.created ? "Ошибка при записи в файл \"" : "Ошибка при создании файла \"") +
                               result.text + "\"",
                           FT_OK, result.detail});
      }
      break;
  }
  return reports;
}

// Composes the final text by kind: a failure has its status worked into the message, an exception
// gets its own wording, and other kinds go out as they are. The dialog's answer is handed back to
// the caller.
bool ShowReport(Dialogs& dialogs, const Report& report) {
  switch (report.kind) {
    case BoxKind::Failure:
      return dialogs.Show(BoxKind::Failure, ErrorText(report.message, report.status), report.detail);
    case BoxKind::Exception:
      return dialogs.Show(BoxKind::Exception, ExceptionText(report.message));
    default:
      return dialogs.Show(report.kind, report.message, report.detail);
  }
}

void ShowReports(Dialogs& dialogs, const std::vector<Report>& reports) {
  for (const Report& report : reports) ShowReport(dialogs, report);
}

// --- the descriptor ------------------------------------------------------------------------------------

int ParseRadix(std::string_view text, int radix, std::uint32_t& value) {
  // Works from the last digit to the first, with `weight` growing by the radix each time. "0403"
  // in radix 16 gives 3*1 + 0*16 + 4*256 + 0*4096 = 1027. Empty text succeeds with 0.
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
    // Letters count on from 10, so "G" is 16 and fails in radix 16. On -1, `value` holds the sum
    // of the digits to the right of the bad one and must not be used.
    if (digit >= radix) return -1;
    value += static_cast<std::uint32_t>(digit) * weight;
    // The arithmetic is modulo 2^32: too long a number wraps without an error, so the caller
    // limits the length.
    weight *= static_cast<std::uint32_t>(radix);
  }
  return 0;
}

// Gives the common fields defined values before a read. The IDs and string pointers are not
// touched, so a caller has to set the pointers before it hands the record to the library.
void InitProgramData(FT_PROGRAM_DATA& r) {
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
}

RecordWithStrings::RecordWithStrings(const FT_PROGRAM_DATA& base, std::string manufacturer,
                                     std::string manufacturerId, std::string description,
                                     std::string serialNumber)
    : record(base),
      manufacturer_(std::move(manufacturer)),
      manufacturerId_(std::move(manufacturerId)),
      description_(std::move(description)),
      serialNumber_(std::move(serialNumber)) {
  // The pointers lead into this object's own strings, so they are taken only after those are in
  // place and hold as long as the object lives and its strings are not altered. data() ends in a
  // zero byte, as the library's C strings need.
  record.Manufacturer = manufacturer_.data();
  record.ManufacturerId = manufacturerId_.data();
  record.Description = description_.data();
  record.SerialNumber = serialNumber_.data();
}

DescriptorRead ReadDescriptor(const Adapter& adapter) {
  // One spare zero byte behind each capacity the library is told of, so every string ends in its buffer.
  char manufacturer[kManufacturerBufferSize + 1] = {};
  char manufacturerId[kManufacturerIdBufferSize + 1] = {};
  char description[kDescriptionBufferSize + 1] = {};
  char serialNumber[kSerialNumberBufferSize + 1] = {};
  DescriptorRead read;
  FT_PROGRAM_DATA& data = read.record;
  InitProgramData(data);
  data.Manufacturer = manufacturer;
  data.ManufacturerId = manufacturerId;
  data.Description = description;
  data.SerialNumber = serialNumber;
  // Has to follow InitProgramData, which writes version 1 into the header.
  WriteHeader(data, RecordVersionFor(adapter.deviceType));
  const FT_STATUS status = adapter.library.FT_EE_Read(adapter.handle, &data);
  ClearStringFields(data);  // the buffers end with this operation
  if (status != FT_OK) {
    read.result = LibraryError(Operation::ReadDescriptor, Failed(adapter, Call::EeRead, status));
    // Only the outcome changes: the failure stays in the result, so ReportsFor shows the same box
    // for a blank EEPROM while a caller can still tell it from a real read error.
    if (status == FT_EEPROM_NOT_PROGRAMMED) read.result.outcome = Outcome::Blank;
    return read;
  }
  // Each copy ends at the first zero byte and is still Windows-1251; FieldsOf converts it for
  // display.
  read.manufacturer = manufacturer;
  read.manufacturerId = manufacturerId;
  read.description = description;
  read.serialNumber = serialNumber;
  return read;
}

// Gives the mode list's item for channel 0 (A) or any other number (B). When several flags are
// set, the first test wins: isFifo 1 with isFastSer 1 gives item 1. Flags that are set but hold no
// 1, such as a lone isFifo of 2, match no item and give nullopt.
std::optional<int> ChannelModeItem(const FT_PROGRAM_DATA& record, int channel) {
  const bool a = channel == 0;
  const UCHAR isFifo = a ? record.IFAIsFifo : record.IFBIsFifo;
  const UCHAR isFifoTar = a ? record.IFAIsFifoTar : record.IFBIsFifoTar;
  const UCHAR isFastSer = a ? record.IFAIsFastSer : record.IFBIsFastSer;
  if (isFifo == 0 && isFifoTar == 0 && isFastSer == 0) return 0;
  if (isFifo == 1) return 1;
  if (isFifoTar == 1) return 2;
  if (isFastSer == 1) return 3;
  return std::nullopt;
}

// `shown` comes in with what the form holds and goes back with the values read laid over it.
// Settings that the chip does not store keep their incoming values, so the caller decides what
// they show. `badChannelModes` may be null.
DescriptorFields FieldsOf(const DescriptorRead& read, DWORD deviceType, DescriptorFields shown,
                          int* badChannelModes) {
  const FT_PROGRAM_DATA& record = read.record;
  shown.vendorId = Hex4(record.VendorId);
  shown.productId = Hex4(record.ProductId);
  shown.manufacturer = Cp1251ToUtf8(read.manufacturer);
  shown.manufacturerId = Cp1251ToUtf8(read.manufacturerId);
  shown.description = Cp1251ToUtf8(read.description);
  shown.serialNumber = Cp1251ToUtf8(read.serialNumber);
  // Shown as a signed 16-bit number: 90 gives "90" and 0xFFFF gives "-1", which PrepareDescriptor
  // turns back into 0xFFFF.
  shown.maxPower = std::to_string(static_cast<std::int16_t>(record.MaxPower));
  shown.pnp = record.PnP != 0 ? 1 : 0;
  shown.selfPowered = record.SelfPowered != 0 ? 1 : 0;
  shown.remoteWakeup = record.RemoteWakeup != 0 ? 1 : 0;
  // The fields the adapter's chip stores beyond these, from the chip table (FT2232C: the channels and the
  // *5 copies; BM: the BM copies; AM and the types the form does not lay out: none).
  const adapter::WriteRules writes = adapter::WritesOf(deviceType);
  int bad = 0;
  if (writes.channelSettings) {
    shown.channelA.highCurrent = record.AIsHighCurrent != 0;
    shown.channelB.highCurrent = record.BIsHighCurrent != 0;
    const std::optional<int> modeA = ChannelModeItem(record, 0);
    const std::optional<int> modeB = ChannelModeItem(record, 1);
    bad += modeA ? 0 : 1;
    bad += modeB ? 0 : 1;
    // A mode that matches no item is shown as item 0. The count in `bad`, 0 to 2, is what lets the
    // caller tell this from a channel really set to item 0.
    shown.channelA.mode = modeA.value_or(0);
    shown.channelB.mode = modeB.value_or(0);
    shown.channelA.driver = record.AIsVCP != 0 ? 1 : 0;
    shown.channelB.driver = record.BIsVCP != 0 ? 1 : 0;
  }
  // The chip table holds pointers to members, which pick the copy of the field that this chip
  // uses; null means that it has none. The same line so serves BM and FT2232C.
  if (writes.serialNumberEnable != nullptr) shown.serialNumberEnable = record.*writes.serialNumberEnable != 0;
  // Only 0x0200 selects item 1; every other stored version shows as item 0.
  if (writes.usbVersion != nullptr) shown.usbVersion = record.*writes.usbVersion == 0x0200 ? 1 : 0;
  if (badChannelModes != nullptr) *badChannelModes = bad;
  return shown;
}

// Compares the text and not the number, so "403" asks the question as well. Hex4 always pads to
// four digits, so 0x0403 read from an adapter does not ask.
bool NeedsVendorIdQuestion(const DescriptorFields& fields) { return fields.vendorId != "0403"; }

// Makes every check before a write, without calling the adapter. The order decides what is
// reported: the IDs, then empty fields, then the power's number, then the strings' characters and
// lengths. `prepared` is complete only on Done: after a refusal some of its strings may be filled
// while its record is not.
Result PrepareDescriptor(const DescriptorFields& fields, DWORD deviceType, const FT_PROGRAM_DATA& base,
                         PreparedDescriptor& prepared) {
  Result result{Operation::WriteDescriptor};
  // Changes just the outcome and field, so a length and room set beforehand stay in the result.
  const auto refuse = [&](Outcome outcome, Field field) {
    result.outcome = outcome;
    result.field = field;
    return result;
  };
  const std::string vendorId = FieldBytes(fields.vendorId);
  // Exactly four upper-case digits: "403" and "04ab" are both refused. This also keeps the value
  // within the 16-bit field.
  if (vendorId.size() != 4 || !AllHexUpper(vendorId)) return refuse(Outcome::Invalid, Field::VendorId);
  const std::string productId = FieldBytes(fields.productId);
  if (productId.size() != 4 || !AllHexUpper(productId)) return refuse(Outcome::Invalid, Field::ProductId);
  const std::string* const texts[] = {&fields.manufacturer, &fields.manufacturerId, &fields.description,
                                      &fields.serialNumber};
  for (std::size_t i = 0; i < std::size(kStringFields); ++i) {
    if (texts[i]->empty()) return refuse(Outcome::Missing, kStringFields[i].field);
  }
  if (fields.maxPower.empty()) return refuse(Outcome::Missing, Field::MaxPower);

  // Starts from the caller's record, so settings that the form has no control for go back to the
  // EEPROM as `base` had them.
  FT_PROGRAM_DATA data = base;
  std::uint32_t value = 0;
  ParseRadix(vendorId, 16, value);  // four upper-case hex digits, checked above
  data.VendorId = static_cast<WORD>(value);
  ParseRadix(productId, 16, value);
  data.ProductId = static_cast<WORD>(value);

  const auto maxPower = ParseDecimal(fields.maxPower);
  if (!maxPower) {
    result.outcome = Outcome::NotANumber;
    result.field = Field::MaxPower;
    result.text = fields.maxPower;
    return result;
  }
  data.MaxPower = static_cast<WORD>(*maxPower);
  data.PnP = static_cast<WORD>(fields.pnp);
  data.SelfPowered = static_cast<WORD>(fields.selfPowered);
  data.RemoteWakeup = static_cast<WORD>(fields.remoteWakeup);

  // Only the first field in this order that cannot go to the EEPROM is reported.
  std::string* const bytes[] = {&prepared.manufacturer, &prepared.manufacturerId, &prepared.description,
                                &prepared.serialNumber};
  for (std::size_t i = 0; i < std::size(kStringFields); ++i) {
    // The limit applies to the converted bytes, so the conversion comes first; a text with a
    // character outside the code page is refused before its length is looked at.
    const auto converted = Utf8ToCp1251(*texts[i]);
    if (!converted) return refuse(Outcome::NotCp1251, kStringFields[i].field);
    if (converted->size() > kStringFields[i].limit) {
      result.length = converted->size();
      result.room = kStringFields[i].limit;
      return refuse(Outcome::TooLong, kStringFields[i].field);
    }
    *bytes[i] = *converted;
  }

  const adapter::WriteRules writes = adapter::WritesOf(deviceType);
  // Fields that this chip does not store are left as `base` has them, whatever the form's controls
  // hold.
  if (writes.channelSettings) {
    CollectChannelMode(fields.channelA.mode, data.IFAIsFifo, data.IFAIsFifoTar, data.IFAIsFastSer);
    CollectChannelMode(fields.channelB.mode, data.IFBIsFifo, data.IFBIsFifoTar, data.IFBIsFastSer);
    data.AIsHighCurrent = fields.channelA.highCurrent ? 1 : 0;
    data.BIsHighCurrent = fields.channelB.highCurrent ? 1 : 0;
    data.AIsVCP = static_cast<UCHAR>(fields.channelA.driver);
    data.BIsVCP = static_cast<UCHAR>(fields.channelB.driver);
  }
  if (writes.serialNumberEnable != nullptr)
    data.*writes.serialNumberEnable = fields.serialNumberEnable ? 1 : 0;
  if (writes.usbVersion != nullptr) CollectUsbVersion(fields.usbVersion, data.*writes.usbVersion);
  // Done last because the header copied from `base` may carry another version than this chip's.
  WriteHeader(data, RecordVersionFor(deviceType));
  // The pointers from `base` belong to other buffers. ProgramDescriptor sets new ones from the
  // strings in `prepared`.
  ClearStringFields(data);
  prepared.record = data;
  return result;
}

Result ProgramDescriptor(const Adapter& adapter, const PreparedDescriptor& prepared) {
  // The library takes writable strings; these copies end with this operation.
  RecordWithStrings data(prepared.record, prepared.manufacturer, prepared.manufacturerId,
                         prepared.description, prepared.serialNumber);
  const FT_STATUS status = adapter.library.FT_EE_Program(adapter.handle, &data.record);
  if (status != FT_OK)
    return LibraryError(Operation::WriteDescriptor, Failed(adapter, Call::EeProgram, status));
  return Result{Operation::WriteDescriptor};
}

// Checks first and programs only when all checks pass. A caller that gives `prepared` gets the
// record and strings that were sent, also when the programming itself failed.
Result WriteDescriptor(const Adapter& adapter, const FT_PROGRAM_DATA& base, const DescriptorFields& fields,
                       PreparedDescriptor* prepared) {
  PreparedDescriptor local;
  PreparedDescriptor& out = prepared != nullptr ? *prepared : local;
  const Result checked = PrepareDescriptor(fields, adapter.deviceType, base, out);
  if (checked.outcome != Outcome::Done) return checked;
  return ProgramDescriptor(adapter, out);
}

Result EraseEeprom(const Adapter& adapter) {
  const FT_STATUS status = adapter.library.FT_EraseEE(adapter.handle);
  if (status != FT_OK) return LibraryError(Operation::Erase, Failed(adapter, Call::EraseEe, status));
  return Result{Operation::Erase};
}

// --- the User Area -------------------------------------------------------------------------------------

std::string UserAreaRead::Text() const {
  // Stops at the first zero byte, while Content removes only those at the end. From the bytes 41
  // 00 42 00, Text gives "A" and Content gives 41 00 42.
  const auto end = std::find(bytes.begin(), bytes.end(), UCHAR{0});
  return std::string(bytes.begin(), end);
}

std::vector<UCHAR> UserAreaRead::Content() const {
  std::vector<UCHAR> content = bytes;
  while (!content.empty() && content.back() == 0) content.pop_back();
  return content;
}

UserAreaRead ReadUserArea(const Adapter& adapter) {
  UserAreaRead read;
  FT_STATUS status = adapter.library.FT_EE_UASize(adapter.handle, &read.size);
  // Noted beside the outcome, not returned: the read goes on with the size that the query left.
  if (status != FT_OK) read.result.sizeFailure = Failed(adapter, Call::UaSize, status);
  // One zero byte more than the area, so the shown text always ends inside the buffer; counted in
  // size_t so the largest size cannot wrap to an empty buffer.
  std::vector<UCHAR> buffer(static_cast<std::size_t>(read.size) + 1, 0);
  // The call demands a place for its count. The result does not depend on it, since the buffer
  // started as zeros and bytes that were not delivered stay zero.
  DWORD count = 0;
  status = adapter.library.FT_EE_UARead(adapter.handle, buffer.data(), read.size, &count);
  if (status != FT_OK) {
    const CallFailure failure = Failed(adapter, Call::UaRead, status);
    read.result.outcome = Outcome::LibraryError;
    read.result.failure = failure;
    // What a failed call may have left in the buffer is not the area's content.
    std::fill(buffer.begin(), buffer.end(), 0);
  }
  // Drops the spare byte again, so `bytes` has exactly `size` elements, all zero after a failed
  // read.
  buffer.pop_back();
  read.bytes = std::move(buffer);
  return read;
}

namespace {

// The one User Area write: the size, then `bytes` (nothing: the text is not Windows-1251) checked against
// it, then the area written whole with zero bytes behind them.
Result WriteUserAreaBytes(const Adapter& adapter,
                          const std::function<std::optional<std::string>()>& bytesOf) {
  Result result{Operation::WriteUserArea};
  DWORD size = 0;
  const FT_STATUS sizeStatus = adapter.library.FT_EE_UASize(adapter.handle, &size);
  // Does not return yet: the text is still checked, and a refusal replaces the outcome while
  // sizeFailure stays, so both get reported.
  if (sizeStatus != FT_OK) {
    result.sizeFailure = Failed(adapter, Call::UaSize, sizeStatus);
    result.outcome = Outcome::LibraryError;
    result.failure = result.sizeFailure;
  }
  // Called after the size query, so the library is asked for the size even when the text turns out
  // not to convert.
  const std::optional<std::string> bytes = bytesOf();
  if (!bytes) {
    result.outcome = Outcome::NotCp1251;
    result.field = Field::UserArea;
    return result;
  }
  result.length = bytes->size();
  result.room = size;
  // Checked also after a failed size query, against the size that query left.
  if (bytes->size() > size) {
    result.outcome = Outcome::TooLong;
    result.field = Field::UserArea;
    return result;
  }
  // Only now does a failed size query end the operation, with the outcome set above; the area is
  // never written on an unconfirmed size.
  if (result.sizeFailure) return result;
  // Empty text leaves the old content in place; emptying the area is the work of ClearUserArea.
  if (bytes->empty()) {
    result.outcome = Outcome::NothingToDo;
    return result;
  }
  // The zeros overwrite the rest of an older, longer text: with a size of 10, "abc" is sent as 3
  // bytes and 7 zeros.
  std::vector<UCHAR> buffer(size, 0);
  std::copy(bytes->begin(), bytes->end(), buffer.begin());
  const FT_STATUS status = adapter.library.FT_EE_UAWrite(adapter.handle, buffer.data(), size);
  if (status != FT_OK) return LibraryError(Operation::WriteUserArea, Failed(adapter, Call::UaWrite, status));
  return result;
}

}  // namespace

Result WriteUserAreaText(const Adapter& adapter, std::string_view text) {
  return WriteUserAreaBytes(adapter, [text] { return Utf8ToCp1251(text); });
}

// Raw bytes need no conversion, so this way in never gives NotCp1251. Zero bytes inside are
// written as they are.
Result WriteUserArea(const Adapter& adapter, const std::vector<UCHAR>& bytes) {
  return WriteUserAreaBytes(adapter, [&bytes] { return std::string(bytes.begin(), bytes.end()); });
}

Result ClearUserArea(const Adapter& adapter, const std::function<void()>& memoCleared) {
  DWORD size = 0;
  FT_STATUS status = adapter.library.FT_EE_UASize(adapter.handle, &size);
  if (status != FT_OK) return LibraryError(Operation::ClearUserArea, Failed(adapter, Call::UaSize, status));
  std::vector<UCHAR> buffer(size, 0);
  // Runs between the size query and the write: a failed query leaves the memo as it was, while a
  // failed write finds it already cleared. An empty function is allowed.
  if (memoCleared) memoCleared();
  status = adapter.library.FT_EE_UAWrite(adapter.handle, buffer.data(), size);
  if (status != FT_OK) return LibraryError(Operation::ClearUserArea, Failed(adapter, Call::UaWrite, status));
  return Result{Operation::ClearUserArea};
}

std::string UserAreaSizeCaption(DWORD size) {
  return "Содержание User Area. Размер UA: " + std::to_string(size) + " байт";
}

// --- the raw dump --------------------------------------------------------------------------------------

namespace {

// A byte of a character field: 0x0A would break the line, so it is written as 0x0B.
char DumpChar(unsigned byte) { return static_cast<char>(byte == 0x0A ? 0x0B : byte); }

}  // namespace

// A word that fails is kept with its status and error text, and the reading goes on, so the list
// always has one entry per offset, in order. Whether the failures matter is left to the caller.
std::vector<DumpWord> ReadDumpWords(const Adapter& adapter) {
  const auto count = static_cast<unsigned>(adapter::DefaultEepromWords(adapter.deviceType));
  std::vector<DumpWord> words;
  words.reserve(count);
  for (unsigned offset = 0; offset < count; ++offset) {
    WORD word = 0;
    const FT_STATUS status = adapter.library.FT_ReadEE(adapter.handle, offset, &word);
    // The error text is fetched here because the next read could replace it.
    words.push_back(
        {offset, status, word, status != FT_OK ? adapter.library.LastErrorText() : std::string()});
  }
  return words;
}

std::string DumpText(const std::vector<DumpWord>& words) {
  // The optional can be dereferenced unchecked since every character of this heading exists in
  // Windows-1251. The dump as a whole is in that code page, with CR LF line ends.
  std::string text = *Utf8ToCp1251("Адрес\tСимвол\tЗначение(h)") + "\r\n";
  for (const DumpWord& w : words) {
    if (w.status != FT_OK) continue;  // a word that does not read has no line
    char number[16];
    std::snprintf(number, sizeof number, "%.2X\t", w.offset);
    text += number;
    // High byte first, so the characters stand in the same order as the hex digits: the word
    // 0x4142 at offset 5 gives "05", "AB" and "4142", separated by tabs. The number shows the real
    // value even where DumpChar replaced a character.
    text += DumpChar(w.word >> 8);
    text += DumpChar(w.word & 0xFF);
    std::snprintf(number, sizeof number, "\t%.4X\r\n", static_cast<unsigned>(w.word));
    text += number;
  }
  return text;
}

// Lets a caller find out that the file cannot be written before it spends time reading the
// adapter. Nothing is written here; the resolved path is needed only for the check.
Result CheckDumpFile(const std::filesystem::path& file) {
  // A device, FIFO or folder under the name, a missing folder, one without write permission or on a
  // read-only file system: said under the configurator's text.
  Result result{Operation::Dump};
  std::filesystem::path resolved;
  if (const common::WriteResult target = common::ResolveWriteTarget(file, resolved); !target) {
    result.outcome = Outcome::FileError;
    result.created = false;
    result.text = file.string();
    result.detail = common::DescribeWriteFailure(target, file, common::Language::Russian);
  }
  return result;
}

Result WriteDump(const std::vector<DumpWord>& words, const std::filesystem::path& file,
                 std::ostream* stream) {
  Result result{Operation::Dump};
  const std::string text = DumpText(words);
  // A given stream takes precedence, and the file is then not touched.
  if (stream != nullptr) {
    result.toStream = true;
    stream->write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushed before the test, because a buffered stream may report a failed write only when its
    // data really goes out.
    stream->flush();
    if (!*stream) result.outcome = Outcome::FileError;
    return result;
  }
  result.text = file.string();
  // Replaced whole: a reader never sees half a dump, and a link is followed to its file.
  if (const common::WriteResult written = common::WriteFileWhole(file, text, common::WriteOptions{});
      !written) {
    result.outcome = Outcome::FileError;
    result.detail = common::DescribeWriteFailure(written, file, common::Language::Russian);
  }
  return result;
}

}  // namespace configurator
