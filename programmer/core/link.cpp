#include "programmer/core/link.h"

#include <array>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "adapter/text/cp1251.h"
#include "common/pending_write_back.h"
#include "programmer/core/ids.h"
#include "programmer/core/texts.h"

namespace programmer {

namespace {

namespace board = common::board;

constexpr DWORD kUserAreaReadLength = 64;
constexpr ULONG kPurgeBoth = FT_PURGE_RX | FT_PURGE_TX;

// The listing shared by FindAdapters and the start-up listing: the table, the call, and the descriptions
// made safe to read (a description the library left without a terminating zero is cut at the buffer).
FT_STATUS ListAdapters(ProgrammerState& state) {
  LinkState& link = state.link;
  link.LastStatus =
      adapter::ListDescriptions(state.library, link.DeviceNames, link.DeviceNameTable, link.DeviceCount);
  return link.LastStatus;
}

// The bit-bang set-up of an adapter just accepted, in its fixed order, up to the first call that fails;
// that call with its status and detail (read before any further call replaces it), or nothing.
std::optional<CallFailure> SetUpBitBang(ProgrammerState& state) {
  adapter::AdapterLibrary& library = state.library;
  const FT_HANDLE handle = state.link.AdapterHandle;
  const std::pair<const char*, std::function<FT_STATUS()>> calls[] = {
      {"FT_Purge", [&] { return library.FT_Purge(handle, kPurgeBoth); }},
      {"FT_Write", [&] { return WritePins(state, board::kIdle); }},
      {"FT_SetTimeouts", [&] { return library.FT_SetTimeouts(handle, 0, 0); }},
      {"FT_SetBitMode",
       [&] { return library.FT_SetBitMode(handle, board::kDirectionMask, FT_BITMODE_ASYNC_BITBANG); }},
      {"FT_SetLatencyTimer", [&] { return library.FT_SetLatencyTimer(handle, 1); }},
      {"FT_SetUSBParameters", [&] { return library.FT_SetUSBParameters(handle, 32768, 0); }},
      {"FT_SetBaudRate", [&] { return library.FT_SetBaudRate(handle, 921600); }},
  };
  for (const auto& [operation, call] : calls) {
    if (const FT_STATUS status = call(); status != FT_OK)
      return CallFailure{operation, status, library.LastErrorText()};
  }
  return std::nullopt;
}

// A descriptor write cut short between its two writes leaves the adapter without its signature; the
// record it left (common/pending_write_back.h) says how to restore it. Empty when there is none.
std::string InterruptedWriteNotice(ProgrammerState& state, int index) {
  const auto pending =
      common::FindPendingWriteBack(state.library.PhysicalAdapterKey(state.link.AdapterHandle));
  if (!pending) return {};
  std::string notice = common::PendingWriteBackNotice(*pending, index, state.BackendArgs);
  if (!notice.empty() && notice.back() == '\n') notice.pop_back();
  return notice;
}

}  // namespace

std::string Cp1251ToUtf8(const char* bytes, std::size_t maxLength) {
  std::size_t length = 0;
  while (length < maxLength && bytes[length] != 0) ++length;
  return adapter::text::Cp1251ToUtf8(std::string_view(bytes, length));
}

std::string CallReturnedText(const CallFailure& failure) {
  const std::string status =
      failure.status < std::size(texts::kStatusNames)
          ? std::string(texts::kStatusNames[failure.status]) + " (" + std::to_string(failure.status) + ")"
          : texts::kUnknownStatus + std::to_string(failure.status);
  return failure.operation + texts::kCallReturned + status;
}

bool IsProgrammerSignature(const std::uint8_t* userArea, std::size_t length) {
  std::size_t textLength = 0;
  while (textLength < length && userArea[textLength] != 0) ++textLength;
  const std::string_view signature = board::kSignature;
  return textLength == signature.size() && std::memcmp(userArea, signature.data(), signature.size()) == 0;
}

FT_STATUS WritePins(ProgrammerState& state, std::uint8_t byte) {
  DWORD written = 0;
  return state.library.FT_Write(state.link.AdapterHandle, &byte, 1, &written);
}

FT_STATUS WriteLines(ProgrammerState& state, std::uint8_t value) {
  return WritePins(state, board::LinesByte(value));
}

FT_STATUS ReadStatus(ProgrammerState& state, std::uint8_t& status) {
  UCHAR pins = 0;
  const FT_STATUS result = state.library.FT_GetBitMode(state.link.AdapterHandle, &pins);
  if (result == FT_OK) {
    status = static_cast<std::uint8_t>(((pins & board::kD5) == 0 ? kStatusD5Low : 0) |
                                       ((pins & board::kD6) == 0 ? kStatusAcknowledged : 0));
  }
  return result;
}

void ReleaseAdapter(ProgrammerState& state) {
  LinkState& link = state.link;
  if (!link.ProgrammerOpen) return;
  WritePins(state, board::kIdle);
  state.library.FT_SetBitMode(link.AdapterHandle, 0xFF, FT_BITMODE_RESET);
  state.library.FT_Purge(link.AdapterHandle, kPurgeBoth);
  state.library.FT_Close(link.AdapterHandle);
  link.ProgrammerOpen = false;
}

LinkResult FindAdapters(ProgrammerState& state, MainWindowServices& main) {
  if (state.worker.Busy()) return {};
  // The released adapter's description would otherwise stay in the title.
  const LinkResult done{true, state.link.ProgrammerOpen};
  ReleaseAdapter(state);
  if (ListAdapters(state) != FT_OK) {
    main.ShowError(texts::kNoDevices, state.library.LastErrorText());
    return done;
  }
  if (state.link.DeviceCount > static_cast<DWORD>(LinkState::kMaxDevices)) {
    main.ShowError(texts::kTooManyDevices);
    return done;
  }
  for (DWORD i = 0; i < state.link.DeviceCount; ++i) {
    main.SetMenuItem(DeviceMenuIds[i], Cp1251ToUtf8(state.link.DeviceNames[i].data(), LinkState::kNameSize),
                     true);
  }
  return done;
}

LinkResult OpenAdapter(ProgrammerState& state, MainWindowServices& main, int index) {
  if (index < 0 || index >= LinkState::kMaxDevices) return {};
  return OpenAdapterAt(state, main, index);
}

LinkResult OpenAdapterAt(ProgrammerState& state, MainWindowServices& main, int index) {
  if (state.worker.Busy()) return {};
  if (index < 0) return {};
  LinkState& link = state.link;
  ReleaseAdapter(state);
  link.SetupFailure.reset();
  link.OpenFailure.reset();

  auto fail = [&] {
    link.ProgrammerOpen = false;
    return LinkResult{true, true};
  };

  // A failed call's detail (why, and how to fix it) goes into the same box; it is read before any further
  // library call replaces it.
  link.LastStatus = state.library.FT_Open(index, &link.AdapterHandle);
  if (link.LastStatus != FT_OK) {
    link.OpenFailure = CallFailure{"FT_Open", link.LastStatus, state.library.LastErrorText()};
    main.ShowError(texts::kOpenFailed, link.OpenFailure->detail);
    return fail();
  }
  std::array<std::uint8_t, kUserAreaReadLength> userArea{};
  DWORD bytesRead = 0;
  link.LastStatus =
      state.library.FT_EE_UARead(link.AdapterHandle, userArea.data(), kUserAreaReadLength, &bytesRead);
  if (link.LastStatus != FT_OK) {
    link.OpenFailure = CallFailure{"FT_EE_UARead", link.LastStatus, state.library.LastErrorText()};
    main.ShowError(texts::kEepromReadFailed, link.OpenFailure->detail);
    state.library.FT_Close(link.AdapterHandle);
    return fail();
  }
  // Only the bytes the library delivered count; the rest of the buffer stays zero.
  if (!IsProgrammerSignature(userArea.data(), std::min<DWORD>(bytesRead, kUserAreaReadLength))) {
    main.ShowError(texts::kNotAProgrammer, InterruptedWriteNotice(state, index));
    state.library.FT_Close(link.AdapterHandle);
    return fail();
  }

  link.ProgrammerOpen = true;
  link.SetupFailure = SetUpBitBang(state);
  if (link.SetupFailure) {
    main.ShowError(texts::kSetupFailed + CallReturnedText(*link.SetupFailure), link.SetupFailure->detail);
    // Whatever part of the set-up took effect is undone as on every release.
    ReleaseAdapter(state);
    return fail();
  }
  link.SelectedDevice = index;
  return LinkResult{true, true};
}

bool ResetLines(ProgrammerState& state, MainWindowServices& main) {
  if (state.worker.Busy()) return false;
  if (!state.link.ProgrammerOpen) {
    main.ShowError(texts::kNoPort);
    return true;
  }
  if (const FT_STATUS status = WritePins(state, board::kIdle); status != FT_OK) {
    const std::string detail = state.library.LastErrorText();
    main.ShowError(texts::kResetFailed + CallReturnedText({"FT_Write", status, detail}), detail);
  }
  return true;
}

bool CloseProgrammer(ProgrammerState& state, MainWindowServices& main) {
  if (state.worker.Busy()) return false;
  ReleaseAdapter(state);
  main.EndMainWindow(1);
  return true;
}

}  // namespace programmer
