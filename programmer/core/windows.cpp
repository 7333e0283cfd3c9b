#include "programmer/core/windows.h"

#include <utility>

#include "programmer/core/ids.h"
#include "programmer/core/images.h"
#include "programmer/core/link.h"
#include "programmer/core/sequence.h"
#include "programmer/core/texts.h"

namespace programmer {

namespace {

// Windows-1251 code points of 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F. 0x98 is unassigned.
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string Cp1251ToUtf8(const char* bytes, std::size_t maxLength) {
  std::string out;
  for (std::size_t i = 0; i < maxLength && bytes[i] != 0; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      AppendUtf8(out, b);
    } else if (b < 0xC0) {
      AppendUtf8(out, kCp1251High[b - 0x80]);
    } else {
      AppendUtf8(out, 0x0410 + (b - 0xC0));
    }
  }
  return out;
}

std::string ComposeTitleText(const ProgrammerState& state) {
  std::string title = texts::kTitlePrefix;
  const LinkState& link = state.link;
  if (link.ProgrammerOpen && link.SelectedDevice >= 0 && link.SelectedDevice < LinkState::kMaxDevices) {
    title += Cp1251ToUtf8(link.DeviceNames[link.SelectedDevice].data(), LinkState::kNameSize);
  }
  title += state.images.TitleSuffix;
  return title;
}

void ComposeTitle(const ProgrammerState& state, MainWindowServices& main) {
  main.SetTitle(ComposeTitleText(state));
}

void InitMainWindow(ProgrammerState& state, MainWindowServices& main) {
  main.SetOptionChecked(IDC_STARTUP_DELAY, true);
  main.SetOptionChecked(IDC_OSC_XTAL_HIGH, true);
  LinkState& link = state.link;
  for (int i = 0; i < LinkState::kMaxDevices; ++i) link.DeviceNameTable[i] = link.DeviceNames[i].data();
  link.DeviceNameTable[LinkState::kMaxDevices] = nullptr;
  link.LastStatus = state.library.FT_ListDevices(link.DeviceNameTable.data(), &link.DeviceCount, kListFlags);
  if (link.LastStatus != FT_OK || link.DeviceCount > static_cast<DWORD>(LinkState::kMaxDevices)) return;
  for (DWORD i = 0; i < link.DeviceCount; ++i) {
    main.SetMenuItem(DeviceMenuIds[i], Cp1251ToUtf8(link.DeviceNames[i].data(), LinkState::kNameSize), true);
  }
}

bool DispatchCommand(ProgrammerState& state, MainWindowServices& main, int commandId) {
  switch (commandId & 0xFFFF) {
    case IDC_PROGRAM:
      StartProgramming(state, main);
      return true;
    case IDC_RESET:
      ResetLines(state, main);
      return true;
    case IDC_EXIT:
    case IDM_EXIT:
      CloseProgrammer(state, main);
      return true;
    case IDM_OPEN:
      if (SelectImageFiles(state, main)) ComposeTitle(state, main);
      return true;
    case IDM_FIND_DEVICES:
      FindAdapters(state, main);
      return true;
    case IDM_DEVICE1:
    case IDM_DEVICE2:
    case IDM_DEVICE3:
    case IDM_DEVICE4:
      OpenAdapter(state, main, (commandId & 0xFFFF) - IDM_DEVICE1);
      return true;
    default:
      return false;
  }
}

bool StartProgramming(ProgrammerState& state, MainWindowServices& main) {
  if (state.worker.Busy()) return false;
  UpdateConfigWord(state, main);
  if (!state.link.ProgrammerOpen) {
    main.ShowError(texts::kNoPort);
    return false;
  }
  if (!state.images.HaveProgramFile) {
    main.ShowError(texts::kFileNotFound);
    return false;
  }
  // A malformed Intel HEX file is refused before the chip is touched.
  if (std::string objection = CheckChosenImageFiles(state); !objection.empty()) {
    main.ShowError(objection);
    return false;
  }
  main.RunProgressWindow();
  return true;
}

bool InitProgressWindow(ProgrammerState& state, std::shared_ptr<ProgressServices> progress) {
  if (state.worker.Busy() || !progress) return false;
  progress->SetRange(0, 1025);
  progress->SetStep(1);
  // Cleared before the window can deliver a Cancel, so a Cancel at any moment stops this run.
  state.CancelRequested.store(false, std::memory_order_release);
  state.ProgressWindowOpen.store(true, std::memory_order_release);
  return state.worker.Start([&state, progress = std::move(progress)] {
    RunProgramming(state, *progress);
    progress->WorkerEnded();
  });
}

void CancelProgramming(ProgrammerState& state, ProgressServices& progress, int commandId) {
  if ((commandId & 0xFFFF) != IDC_CANCEL) return;
  state.CancelRequested.store(true, std::memory_order_release);
  state.ProgressWindowOpen.store(false, std::memory_order_release);
  progress.RequestClose();
}

void FinishWorker(ProgrammerState& state) { state.worker.Join(); }

}  // namespace programmer
