// The adapter configurator's form logic: the main form's state and one routine per form event, menu command
// and step, under the form's own names. It reaches the adapter only through adapter::AdapterLibrary, the
// window only through FormView (by control name) and the user only through Dialogs. The EEPROM handlers
// collect the form, call one of the operations (operations.h), which the command line calls as well, and
// show the boxes of its result.
//
// A front end wires its events to the handlers:
//   form created -> OnCreate            form closing (close box, "Выход") -> OnClose
//   "Поиск устройств" N10 -> N10Click   "Устройство 1".."Устройство 4" -> N11Click .. N41Click
//   "EEPROM": N1 "Читать" -> N1Click, N2 "Записать" -> N2Click, N12 "Стереть" -> N12Click
//   "User Area": N6 "Читать" -> N6Click, N4 "Записать" -> N4Click, N5 "Очистить" -> N5Click
//   Edit1 double click -> Edit1DblClick  Edit1 key press -> Edit1KeyPress(character)
//   Button1 click -> Button1Click
// "Выход" (N3) closes the form and "О программе..." (N8) shows the About window: both are the front
// end's own.
//
// Nothing here throws: handlers report through Dialogs, and a failure the form's logic meets in a
// conversion (Edit7) goes to the exception box (BoxKind::Exception), after which the program goes on.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "adapter/adapter_library.h"
#include "adapter/chips.h"
#include "common/adapter_lock.h"
#include "configurator/core/dialogs.h"
#include "configurator/core/eeprom_access.h"
#include "configurator/core/form_view.h"
#include "configurator/core/operations.h"

namespace configurator {

// The device type the form takes an adapter of `type` for: the type itself when the chip table gives it a
// name on the form (BM, AM, 100AX, UNKNOWN, 2232C, 232R, 2232H, 4232H, 232H), else FT_DEVICE_UNKNOWN.
constexpr DWORD FormDeviceType(DWORD type) {
  const adapter::ChipInfo* row = adapter::FindChip(type);
  return row != nullptr && !row->formName.empty() ? type : FT_DEVICE_UNKNOWN;
}
static_assert(!adapter::FindChip(FT_DEVICE_UNKNOWN)->formName.empty(), "the form names the UNKNOWN type");

// The name of an adapter type in the status bar ("BM", "AM", "2232C", "232R", ...), the chip table's
// form name; any type the form does not know is "UNKNOWN".
constexpr std::string_view DeviceTypeName(DWORD type) {
  return adapter::FindChip(FormDeviceType(type))->formName;
}

// The key sequence typed into Edit1 that shows or hides Button1 (the dump), case distinguished.
inline constexpr std::u32string_view kDumpKeySequence = U"TaPPy cargo";

// The lowest library version that draws no warning: 2.1.3 (major, minor, third part). That is the
// numbering of the Windows library (FTD2XX.dll); the vendor's Linux library numbers its own releases
// 1.4.x, and no minimum is published for it, so on Linux no version draws the warning.
inline constexpr DWORD kMinimumLibraryVersion = 0x00020103;
#ifdef _WIN32
inline constexpr bool kWindowsLibraryNumbering = true;
#else
inline constexpr bool kWindowsLibraryNumbering = false;
#endif

// Whether `version` (0x00MMmmbb) is below the minimum of its numbering, compared as an ordered triple: a
// newer major version never draws the warning, whatever its minor parts. Never with the Linux numbering.
bool LibraryVersionTooOld(DWORD version, bool windowsNumbering);
// Whether `library` reports a version below the minimum (a backend that reports none: never), and the
// warning's text.
bool LibraryWarrantsWarning(adapter::AdapterLibrary& library);
inline constexpr std::string_view kOutdatedLibraryText =
    "Устаревшая версия библиотеки \"FTD2XX.dll\". Возможна некорректная работы программы";

// The program-wide state of the configurator (the main form's members and the program's variables).
// One object per run; a test creates a fresh one. Members that are the system's own variables keep their
// historical names, Hungarian hPort included (hPort, ProgramData, DeviceType, DeviceNameList,
// DeviceMenuItems), because the system's documentation and windows use those names; the members this
// program adds are CamelCase like them, and names outside the state (locals, private members) lowerCamelCase.
struct FormState {
  // Handle of the open adapter; null whenever none is open.
  FT_HANDLE hPort = nullptr;
  // The descriptor record read, edited and written by the descriptor editor. Its four string pointers
  // point at buffers of the operation in progress and are null between operations.
  FT_PROGRAM_DATA ProgramData{};
  // D2XX device type of the adapter opened last, always one the form knows (FormDeviceType: 4 = FT2232C,
  // 5 = FT232R, ...); 0 until one was opened.
  DWORD DeviceType = 0;
  // The descriptions listed by the last search: four buffers of 64 bytes (NUL-terminated bytes in the
  // adapter's code page), and the table of their addresses with a null fifth entry, as FT_ListDevices
  // takes it. Position k is the index that opens that adapter.
  std::array<std::array<char, 64>, 4> DeviceNames{};
  std::array<char*, 5> DeviceNameList{};
  // The device menu items in list order (N11, N21, N31, N41).
  std::array<std::string_view, 4> DeviceMenuItems{};
  // The last 11 characters delivered to Edit1, oldest first; zero characters at start.
  std::array<char32_t, kDumpKeySequence.size()> KeyWindow{};
  // Where the dump goes: "EEout.txt" in the working directory unless a front end or test directs it.
  std::filesystem::path DumpFile = "EEout.txt";
  // When set, the dump goes to this stream instead of DumpFile (the command line's "-", standard output).
  std::ostream* DumpStream = nullptr;
};

class Configurator {
 public:
  Configurator(adapter::AdapterLibrary& library, FormView& view, Dialogs& dialogs);
  Configurator(const Configurator&) = delete;
  Configurator& operator=(const Configurator&) = delete;

  FormState& State() { return state_; }
  const FormState& State() const { return state_; }

  // --- main form (start-up, shut-down) -------------------------------------------------------------
  // InitProgramData, the library version check, PortMenuItems disabled, DeviceMenuItems and
  // DeviceNameList set up, channel controls disabled, the first device search.
  void OnCreate();
  // Closes the open adapter (status ignored); no library call when none is open.
  void OnClose();
  // Warns through ShowError(…, 0) when the library reports a version below 2.1.3, compared as an ordered
  // triple (major, minor, third): 3.0.5 draws no warning, 2.1.2 and 1.9.9 do. A backend that reports no
  // version (the bench, libftdi) draws none.
  void CheckLibraryVersion();
  // Enabled state of all ten channel controls.
  void EnableDualChannelControls(bool enable);

  // --- discovery and connection --------------------------------------------------------------------
  void FindDevices();
  // Opens listed adapter `index` (0..3) and reads its descriptor and User Area. With `forChange` the
  // adapter's change lock is taken (HoldChangeLock) before those reads and stays held until
  // ReleaseChangeLock: a front end that changes the EEPROM next keeps what it read, current, for the
  // change. When the lock cannot be had nothing is read (the lock's error box is shown).
  void OpenDevice(int index, bool forChange = false);
  void ClosePort();
  void ShowStatus(const std::string& text);  // panel 0
  void ShowDeviceCount(DWORD count);         // panel 1: "Найдено устройств: %d"
  void N10Click();                           // FindDevices, then EnableDualChannelControls(false)
  void N11Click() { OpenDevice(0); }
  void N21Click() { OpenDevice(1); }
  void N31Click() { OpenDevice(2); }
  void N41Click() { OpenDevice(3); }

  // --- descriptor editor ---------------------------------------------------------------------------
  // Header (0, 0xFFFFFFFF, 1) and defaults (configurator::InitProgramData). Returns 0.
  static int InitProgramData(FT_PROGRAM_DATA& record) {
    configurator::InitProgramData(record);
    return 0;
  }
  // EEPROM > "Читать": reads the descriptor into ProgramData and shows it.
  void N1Click();
  // Puts a read record into the controls (the record's string pointers may be null: shown empty); asks the
  // User Area size for Label19. Returns 1.
  int ShowDescriptor(const FT_PROGRAM_DATA& record);
  // Item index 0..3 of a channel's mode list; channel 0 = A, any other = B. Inconsistent flags report
  // "Ошибка при опредеолении режима работы микросхемы" and give 0.
  int DecodeChannelMode(const FT_PROGRAM_DATA& record, int channel);
  // The checks ahead of a write, in order, with the Vendor ID question; 1 = the write may go on.
  int ValidateDescriptorFields();
  // configurator::ParseRadix.
  static int ParseRadix(std::string_view text, int radix, std::uint32_t& value) {
    return configurator::ParseRadix(text, radix, value);
  }
  // EEPROM > "Записать": checks, collects the controls into ProgramData and programs the EEPROM.
  void N2Click();
  // EEPROM > "Стереть".
  void N12Click();
  // Unlocks the read-only Vendor ID after a confirmation.
  void Edit1DblClick();

  // --- User Area editor ----------------------------------------------------------------------------
  void N6Click();  // read into Memo1
  void N4Click();  // write Memo1's text, zero-filled to the area's end
  void N5Click();  // clear (after a question)

  // --- raw dump ------------------------------------------------------------------------------------
  // Key press in Edit1: slides KeyWindow and toggles Button1's visibility on the key sequence.
  void Edit1KeyPress(char32_t key);
  // Writes the EEPROM words of the open adapter into State().DumpFile.
  void Button1Click();

  // --- status reporting ----------------------------------------------------------------------------
  // The error box: `message` followed by the text of `status` (nothing for 0). A nonzero status is that of
  // the library call just made, so the library's detail of that call (LastErrorText) goes with it as the
  // box's second paragraph: report right after the failed call, before another call replaces the detail.
  void ShowError(std::string_view message, FT_STATUS status);
  // The same box with a detail the caller holds (empty: none), for a status no library call has just
  // explained or a detail captured before further calls.
  void ShowError(std::string_view message, FT_STATUS status, const std::string& detail);
  // The application's exception box, caption "Ulvenstack", with the full-stop rule.
  void ShowException(std::string_view message);

  // --- the adapter's change lock (common/adapter_lock.h) --------------------------------------------
  // Takes the lock of the open adapter for a change of its EEPROM, or counts one more holder when it is held
  // already: the handlers take it around their writes, and a front end that reads, writes and writes back in
  // one sequence (the command line) holds it around the whole sequence. On failure shows the error box
  // "EEPROM не изменена: <why>" and returns false: the change must not go on.
  bool HoldChangeLock();
  void ReleaseChangeLock();
  bool ChangeLockHeld() const { return access_.ChangeLockHeld(); }
  // Called once when a change has to wait for another process's change of the same adapter, or for its
  // programming runs, with what that holder is doing.
  void SetChangeLockWaitNotice(std::function<void(common::AdapterUse holder)> notice) {
    access_.SetWaitNotice(std::move(notice));
  }
  // HoldChangeLock for the life of a scope.
  class ChangeLockHold {
   public:
    explicit ChangeLockHold(Configurator& form) : form_(form), held_(form.HoldChangeLock()) {}
    ~ChangeLockHold() {
      if (held_) form_.ReleaseChangeLock();
    }
    ChangeLockHold(const ChangeLockHold&) = delete;
    ChangeLockHold& operator=(const ChangeLockHold&) = delete;
    bool Held() const { return held_; }

   private:
    Configurator& form_;
    const bool held_;
  };

 private:
  // Runs one handler; an exception that escapes it ends the handler and goes to the exception box, and
  // the program goes on. A handler is one window action: the library may reuse the EEPROM words it reads
  // during it (EepromAccess).
  template <typename F>
  void Guarded(F&& handler);

  // The open adapter as the operations take it.
  Adapter Open() { return {library_, state_.hPort, state_.DeviceType}; }
  // Sets hPort, the handle whose words the library may reuse with it.
  void SetPort(FT_HANDLE handle);
  // Closes the open adapter, its words no longer reused first.
  void CloseHandle();
  // The form's fields as the operations take them.
  DescriptorFields CollectFields() const;
  void ShowFields(const DescriptorFields& fields, bool channels, bool serialNumberEnable, bool usbVersion);
  void Show(const Result& result) { ShowReports(dialogs_, ReportsFor(result)); }

  void CheckLibraryVersionImpl();
  void FindDevicesImpl();
  void ClosePortImpl();
  void OpenDeviceImpl(int index, bool forChange);
  void ReadDescriptor();
  void WriteDescriptor();
  void EraseEeprom();
  void ReadUserArea();
  void WriteUserArea();
  void ClearUserArea();
  void Dump();
  void ShowUserAreaSize(DWORD size);

  adapter::AdapterLibrary& library_;
  FormView& view_;
  Dialogs& dialogs_;
  FormState state_;
  EepromAccess access_;
};

template <typename F>
void Configurator::Guarded(F&& handler) {
  const EepromAccess::Action action(access_);
  try {
    handler();
  } catch (const std::exception& e) {
    ShowException(e.what());
  } catch (...) {
    ShowException("Unknown exception");
  }
}

}  // namespace configurator
