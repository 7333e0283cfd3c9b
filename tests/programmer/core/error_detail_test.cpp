// The adapter library's detail under the programmer's error boxes: the boxes that follow a failed library
// call (listing, open, User Area read) keep their texts and carry the detail of that very call; the
// other boxes carry none, whatever an earlier call left.
#include <gtest/gtest.h>

#include <functional>

#include "programmer/core/programmer.h"
#include "tests/adapter/last_call_detail.h"
#include "tests/programmer/core/protocol_fake.h"
#include "tests/programmer/core/temp_dir.h"
#include "tests/programmer/core/test_services.h"

namespace programmer {
namespace {

using adapter::testing::FakeAdapterLibrary;
using adapter::testing::LastCallDetail;
using testing::RecordingMainWindow;
using Calls = std::vector<std::string>;
using Strings = std::vector<std::string>;

const std::string kNoPermission =
    "Нет прав на доступ к адаптеру 0403:6001 (шина 1, порт 2). Установите правило udev "
    "/usr/lib/udev/rules.d/60-quorin7box.rules и подключите адаптер заново.";
const std::string kInUse = "Адаптер занят другой программой.";
const std::string kStalled = "Адаптер перестал отвечать: передача по USB остановлена (stall).";

// "нет доступа: 0403:6001, 1-2" in Windows-1251, as a backend lists an adapter it may not open.
const std::string kNoAccessEntry = "\xED\xE5\xF2 \xE4\xEE\xF1\xF2\xF3\xEF\xE0: 0403:6001, 1-2";

std::vector<std::uint8_t> SignatureArea() {
  std::vector<std::uint8_t> ua(64, 0);
  std::memcpy(ua.data(), "Quorin7Box", 10);
  return ua;
}

// Each box that reports a failed library call, with the detail the call left and without one. The
// calls show that the detail was read before the adapter was closed again.
TEST(ErrorDetailTest, EachLibraryFailureBoxCarriesTheDetailOfItsCall) {
  struct Case {
    const char* name;
    std::function<LinkResult(ProgrammerState&, MainWindowServices&)> command;
    const char* op;
    FT_STATUS status;
    std::string detail;
    std::string error;
    Calls calls;
  };
  const std::vector<Case> cases = {
      {"listing",
       [](auto& s, auto& w) { return FindAdapters(s, w); },
       "FT_ListDevices",
       FT_IO_ERROR,
       kStalled,
       texts::kNoDevices,
       {"FT_ListDevices 0x20000002"}},
      {"open",
       [](auto& s, auto& w) { return OpenAdapter(s, w, 1); },
       "FT_Open",
       FT_DEVICE_NOT_OPENED,
       kInUse,
       texts::kOpenFailed,
       {"FT_Open 1"}},
      {"User Area read",
       [](auto& s, auto& w) { return OpenAdapter(s, w, 1); },
       "FT_EE_UARead",
       FT_EEPROM_READ_FAILED,
       kStalled,
       texts::kEepromReadFailed,
       {"FT_Open 1", "FT_EE_UARead 64", "FT_Close"}},
  };
  for (const auto& c : cases) {
    for (const std::string& detail : {c.detail, std::string()}) {
      SCOPED_TRACE(std::string(c.name) + (detail.empty() ? ", no detail" : ", with detail"));
      LastCallDetail<FakeAdapterLibrary> lib;
      lib.descriptions = {"Programmer A", "Programmer B"};
      lib.userArea = SignatureArea();
      ProgrammerState state{lib};
      RecordingMainWindow win;
      ASSERT_TRUE(FindAdapters(state, win));
      lib.ClearCalls();
      lib.FailNextWithDetail(c.op, c.status, detail);
      ASSERT_TRUE(c.command(state, win));
      EXPECT_EQ(lib.Calls(), c.calls);
      EXPECT_EQ(win.errors, Strings{c.error});
      EXPECT_EQ(win.details, Strings{detail});
      EXPECT_FALSE(state.link.ProgrammerOpen);
    }
  }
}

// After a failed open whose detail no call has replaced yet, the boxes of the logic's own refusals and
// of an adapter that is no programmer stay without it.
TEST(ErrorDetailTest, AnEarlierCallsDetailStaysOutOfUnrelatedBoxes) {
  LastCallDetail<FakeAdapterLibrary> lib;
  lib.descriptions = {"Programmer A", "Other B"};
  lib.userArea = SignatureArea();
  ProgrammerState state{lib};
  RecordingMainWindow win;
  ASSERT_TRUE(FindAdapters(state, win));
  lib.FailNextWithDetail("FT_Open", FT_DEVICE_NOT_OPENED, kNoPermission);
  ASSERT_TRUE(OpenAdapter(state, win, 0));
  ASSERT_EQ(lib.LastErrorText(), kNoPermission);

  ASSERT_TRUE(ResetLines(state, win));
  EXPECT_FALSE(StartProgramming(state, win));
  lib.userArea = std::vector<std::uint8_t>(64, 0);
  ASSERT_TRUE(OpenAdapter(state, win, 1));
  lib.listedCount = 5;
  ASSERT_TRUE(FindAdapters(state, win));
  EXPECT_EQ(win.errors, (Strings{texts::kOpenFailed, texts::kNoPort, texts::kNoPort, texts::kNotAProgrammer,
                                 texts::kTooManyDevices}));
  EXPECT_EQ(win.details, (Strings{kNoPermission, "", "", "", ""}));
}

// An adapter the backend may not open is listed with its reason; choosing it shows the open-failure box
// with the fix under it, and the title names no adapter.
TEST(ErrorDetailTest, AnAdapterWithoutPermissionIsListedAndOpeningItExplainsTheFix) {
  LastCallDetail<FakeAdapterLibrary> lib;
  lib.descriptions = {"Programmer A", kNoAccessEntry};
  lib.userArea = SignatureArea();
  ProgrammerState state{lib};
  RecordingMainWindow win;
  InitMainWindow(state, win);
  ListAdaptersAtStart(state, win);
  EXPECT_EQ(win.menuItems[IDM_DEVICE2], std::make_pair(std::string("нет доступа: 0403:6001, 1-2"), true));
  EXPECT_TRUE(win.errors.empty());

  lib.FailNextWithDetail("FT_Open", FT_DEVICE_NOT_OPENED, kNoPermission);
  ASSERT_TRUE(DispatchCommand(state, win, IDM_DEVICE2));
  EXPECT_EQ(win.errors, Strings{texts::kOpenFailed});
  EXPECT_EQ(win.details, Strings{kNoPermission});
  EXPECT_FALSE(state.link.ProgrammerOpen);
  EXPECT_EQ(win.titles, Strings{"Quorin7Box    "});
}

// The run's own box (an image file gone) is no report of a library call: a detail the worker's failed
// writes left does not go under it. The failed writes have their own box once programming mode has been
// left, with the detail of the first of them.
TEST(ErrorDetailTest, TheRunsImageBoxCarriesNoDetailOfTheWorkersCalls) {
  testing::TempDir dir;
  LastCallDetail<testing::ProtocolFake> fake;
  ProgrammerState state{fake};
  state.link.ProgrammerOpen = true;
  state.link.AdapterHandle = FakeAdapterLibrary::Handle();
  state.PauseHook = [](int) {};
  state.ProgressWindowOpen = true;
  state.images.HaveProgramFile = true;
  state.images.ProgramFilePath = dir.path() / "deleted.bin";
  fake.SetDetail("FT_Write", kStalled);
  fake.FailAlways("FT_Write", FT_IO_ERROR);
  testing::RecordingProgress progress;
  std::string detailAtBox;
  progress.onReport = [&](const std::string& line) {
    if (line.rfind("error", 0) == 0) detailAtBox = fake.LastErrorText();
  };
  RunProgramming(state, progress);
  EXPECT_EQ(detailAtBox, kStalled);  // the worker's last call had failed with it
  EXPECT_EQ(progress.Reports(),
            (Strings{"phase память программ", std::string("error ") + texts::kFileNotFound,
                     "error Ошибка адаптера при программировании: FT_Write вернула FT_IO_ERROR (4) | " +
                         kStalled}));
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::ImageError);
}

}  // namespace
}  // namespace programmer
