// The configurator's operations on an open adapter: read, write and erase the descriptor, read, write and
// clear the User Area, and the raw dump. Each takes plain values (the adapter, the fields as the user gave
// them) and returns a Result that says what happened; none shows anything. ReportsFor() turns a Result
// into the configurator's boxes, so the form's handlers and the command line report alike: the handlers
// collect the form, call the operation and show those boxes; the command line prints them and reads the
// outcome from the Result.
//
// No operation takes the adapter's change lock or says when the library may reuse the EEPROM words it read
// (EepromAccess): the caller holds the lock around a change, as the one that knows where it begins and ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/adapter_library.h"
#include "configurator/core/dialogs.h"

namespace configurator {

// The open adapter an operation works on.
struct Adapter {
  adapter::AdapterLibrary& library;
  FT_HANDLE handle;
  DWORD deviceType;  // as the form takes it (FormDeviceType)
};

enum class Operation {
  ReadDescriptor,
  WriteDescriptor,
  Erase,
  ReadUserArea,
  WriteUserArea,
  ClearUserArea,
  Dump
};

// What happened.
enum class Outcome {
  Done,          // read, written, erased, cleared, dumped
  NothingToDo,   // an empty text: nothing written, nothing to report
  Blank,         // the EEPROM holds no descriptor (FT_EEPROM_NOT_PROGRAMMED; a bad checksum reads alike)
  LibraryError,  // a library call failed: `failure`
  TooLong,       // refused: the text (`length` bytes) is longer than the room left for it (`room`)
  NotCp1251,     // refused: `field` holds a character the Windows-1251 code page cannot hold
  Invalid,       // refused: `field` is no valid value (the Vendor or Product ID: four upper-case hex digits)
  Missing,       // refused: `field` must be filled
  NotANumber,    // refused: the maximum current `text` is no integer (the application's exception box)
  NoAdapter,     // no adapter is open
  FileError,     // the dump file `text` cannot be created or written: `detail` says why
};

// The library calls whose failure a Result names.
enum class Call { EeRead, EeProgram, EraseEe, UaSize, UaRead, UaWrite, ReadEe };

// The fields a refusal names.
enum class Field {
  None,
  VendorId,
  ProductId,
  Manufacturer,
  ManufacturerId,
  Description,
  SerialNumber,
  MaxPower,
  UserArea
};

struct CallFailure {
  Call call;
  FT_STATUS status;
  std::string detail;  // the library's detail of the call (LastErrorText), read right after it
  bool operator==(const CallFailure&) const = default;
};

struct Result {
  explicit Result(Operation operation, Outcome outcome = Outcome::Done)
      : operation(operation), outcome(outcome) {}

  Operation operation;
  Outcome outcome;
  std::optional<CallFailure> failure;      // LibraryError, Blank
  std::optional<CallFailure> sizeFailure;  // the User Area's size query failed ahead of the outcome
  Field field = Field::None;               // NotCp1251, Invalid, Missing, TooLong of a descriptor string
  std::size_t length = 0;                  // TooLong: the text's bytes
  std::size_t room = 0;                    // TooLong: the bytes (characters) left for it
  std::string text;       // NotANumber: the text given; FileError, Done dump: the file's name
  std::string detail;     // FileError: why
  bool created = true;    // FileError: false when the file could not even be created
  bool toStream = false;  // a dump to a stream (the command line's standard output)

  // Done, with no failed call on the way.
  bool Succeeded() const { return outcome == Outcome::Done && !sizeFailure; }
};

// One box of the configurator: a failure is `message` followed by the status text (ErrorText), with the
// library's detail as its second paragraph; an exception box's text takes its full stop (ExceptionText).
struct Report {
  BoxKind kind;
  std::string message;
  FT_STATUS status = FT_OK;
  std::string detail = {};
  bool operator==(const Report&) const = default;
};

// The boxes the configurator shows for `result`, in their order. None for a read that succeeded and for
// NothingToDo.
std::vector<Report> ReportsFor(const Result& result);
// Shows `report` as its box.
bool ShowReport(Dialogs& dialogs, const Report& report);
void ShowReports(Dialogs& dialogs, const std::vector<Report>& reports);

// --- the descriptor ------------------------------------------------------------------------------------

// The descriptor fields as the form shows and takes them: texts as typed (UTF-8), list items by index
// (-1: none chosen), as the form's controls hold them.
struct DescriptorFields {
  std::string vendorId, productId;  // four upper-case hex digits ("0403")
  std::string manufacturer, manufacturerId, description, serialNumber;
  std::string maxPower;                               // decimal, mA
  int pnp = -1, selfPowered = -1, remoteWakeup = -1;  // 0 = off (Запрещено, От USB, Невозможно), 1 = on
  int usbVersion = -1;                                // 0 = USB 1.1, 1 = USB 2.0 (BM, FT2232C)
  bool serialNumberEnable = false;                    // BM, FT2232C
  struct Channel {
    int mode = -1;    // 232 UART, 245 FIFO, CPU FIFO, Fast Serial
    int driver = -1;  // D2XX, VCP
    bool highCurrent = false;
    bool operator==(const Channel&) const = default;
  };
  Channel channelA, channelB;  // FT2232C
  bool operator==(const DescriptorFields&) const = default;
};

// A record whose four string pointers point at writable copies of the strings given, for a library call or
// a view that takes the strings through the record. The copies live as long as this object, which stays
// where it was made.
struct RecordWithStrings {
  RecordWithStrings(const FT_PROGRAM_DATA& base, std::string manufacturer, std::string manufacturerId,
                    std::string description, std::string serialNumber);
  RecordWithStrings(const RecordWithStrings&) = delete;
  RecordWithStrings& operator=(const RecordWithStrings&) = delete;

  FT_PROGRAM_DATA record;

 private:
  std::string manufacturer_, manufacturerId_, description_, serialNumber_;
};

// The descriptor as read: the record (its string pointers null) and its strings (Windows-1251 bytes).
struct DescriptorRead {
  Result result{Operation::ReadDescriptor};
  FT_PROGRAM_DATA record{};  // with the defaults of InitProgramData where the read left them
  std::string manufacturer, manufacturerId, description, serialNumber;
};

// The header (0, 0xFFFFFFFF, 1) and the configurator's defaults; leaves VendorId, ProductId, the string
// pointers and the pull-down / USB-version-enable bytes.
void InitProgramData(FT_PROGRAM_DATA& record);

DescriptorRead ReadDescriptor(const Adapter& adapter);

// Converts a digit string (digits 0-9, a-z, A-Z for 10..35) in `radix`. 0 on success; -1 on a character
// that is no digit of the radix, with `value` holding the sum of the digits to its right. The arithmetic
// wraps modulo 2^32; callers take the low 16 bits.
int ParseRadix(std::string_view text, int radix, std::uint32_t& value);

// The channel-mode list item of `record`'s channel A (0) or B (any other): nothing for flags that name no
// mode (the configurator's "Ошибка при опредеолении режима работы микросхемы", showing item 0).
std::optional<int> ChannelModeItem(const FT_PROGRAM_DATA& record, int channel);
inline constexpr std::string_view kChannelModeErrorText = "Ошибка при опредеолении режима работы микросхемы";

// The fields as the form shows the descriptor read on an adapter of `deviceType`: the fields that chip
// does not store stay as in `shown`. `badChannelModes` counts the channels whose mode could not be told.
DescriptorFields FieldsOf(const DescriptorRead& read, DWORD deviceType, DescriptorFields shown,
                          int* badChannelModes = nullptr);

// Whether a write of `fields` asks first to keep a Vendor ID other than 0403.
bool NeedsVendorIdQuestion(const DescriptorFields& fields);
inline constexpr std::string_view kVendorIdQuestion =
    "VID не совпадает со стандартным значением 0403.\nОставить выбранное значение VID?";

// A descriptor ready to program: the record (its string pointers null) and its strings (Windows-1251).
struct PreparedDescriptor {
  FT_PROGRAM_DATA record{};
  std::string manufacturer, manufacturerId, description, serialNumber;
};

// The checks of the fields in the configurator's order, then the record built from `base` (the record read
// last) and `fields` for an adapter of `deviceType`: Done with `prepared` filled, or the refusal. The Vendor
// ID question is the caller's, ahead of this.
Result PrepareDescriptor(const DescriptorFields& fields, DWORD deviceType, const FT_PROGRAM_DATA& base,
                         PreparedDescriptor& prepared);
// FT_EE_Program of a prepared descriptor.
Result ProgramDescriptor(const Adapter& adapter, const PreparedDescriptor& prepared);
// Both, for a caller that holds the change lock already. `prepared` receives the record as built.
Result WriteDescriptor(const Adapter& adapter, const FT_PROGRAM_DATA& base, const DescriptorFields& fields,
                       PreparedDescriptor* prepared = nullptr);

// FT_EraseEE.
Result EraseEeprom(const Adapter& adapter);

// --- the User Area -------------------------------------------------------------------------------------

struct UserAreaRead {
  Result result{Operation::ReadUserArea};
  DWORD size = 0;            // as the size query left it (0 when it failed, unless the library set it)
  std::vector<UCHAR> bytes;  // the area as read, `size` bytes; all zero when the read failed
  // The shown text: the bytes up to the first zero byte.
  std::string Text() const;
  // The bytes up to the last non-zero one: what a write puts back.
  std::vector<UCHAR> Content() const;
};

UserAreaRead ReadUserArea(const Adapter& adapter);

// Writes `text` (UTF-8, stored in Windows-1251) or `bytes` (stored as they are) into the User Area, zero
// bytes behind it to the area's end. Refused: a text longer than the area (TooLong, room = the size), a
// character outside Windows-1251 (NotCp1251); an empty text writes nothing (NothingToDo).
Result WriteUserAreaText(const Adapter& adapter, std::string_view text);
Result WriteUserArea(const Adapter& adapter, const std::vector<UCHAR>& bytes);

// Fills the User Area with zero bytes. `memoCleared` is called once the size is known, ahead of the write
// (the form empties the memo whatever the write's outcome).
Result ClearUserArea(const Adapter& adapter, const std::function<void()>& memoCleared = {});

// The caption of the User Area's label with the area's size.
std::string UserAreaSizeCaption(DWORD size);

// --- the raw dump --------------------------------------------------------------------------------------

struct DumpWord {
  unsigned offset;
  FT_STATUS status;  // of its FT_ReadEE
  WORD word;
  std::string detail;  // the library's detail of a failed read
};

// FT_ReadEE of every word the form's type has (128 on an FT2232C, 64 on the others), in order.
std::vector<DumpWord> ReadDumpWords(const Adapter& adapter);

// The dump's text: the header line, then a line for each word that was read (CR LF ends, Windows-1251).
std::string DumpText(const std::vector<DumpWord>& words);

// Whether `file` can take the dump: FileError (with the reason) when it cannot, before any word is read.
Result CheckDumpFile(const std::filesystem::path& file);
// Writes the dump text to `stream` when given (the command line's standard output), else replaces `file`
// whole.
Result WriteDump(const std::vector<DumpWord>& words, const std::filesystem::path& file, std::ostream* stream);

}  // namespace configurator
