// The link to the adapter against the recording fake: exact calls and arguments for listing, open,
// release and reset, every refusal of an open, and the "Открыть порт" items after listings.
#include <gtest/gtest.h>

#include <cstring>

#include "common/pending_write_back.h"
#include "programmer/core/programmer.h"
#include "tests/adapter/fake_adapter_library.h"
#include "tests/adapter/last_call_detail.h"
#include "tests/programmer/core/temp_dir.h"
#include "tests/programmer/core/test_services.h"
#include "tests/scoped_env.h"

namespace programmer {
namespace {

using adapter::testing::FakeAdapterLibrary;
using testing::RecordingMainWindow;
using Calls = std::vector<std::string>;

// Tests compare complete call lists, so an extra, missing or reordered call fails them. The order
// carries meaning: 0xFF is written while bit-bang mode still drives the pins, and the handle is
// closed last.
const Calls kRelease = {"FT_Write 0xFF", "FT_SetBitMode 0xFF 0", "FT_Purge 3", "FT_Close"};
// Set-up calls in the order an open makes them, after the User Area check. The direction mask 0x9F
// leaves bits 5 and 6 clear, so D5 and D6 are inputs, the two lines ReadStatus decodes.
// OpenSetupTest walks this list by index and takes the call name up to the first space, so a call
// added here needs a row there.
const Calls kConfigure = {"FT_Purge 3",           "FT_Write 0xFF",        "FT_SetTimeouts 0 0",
                          "FT_SetBitMode 0x9F 1", "FT_SetLatencyTimer 1", "FT_SetUSBParameters 32768 0",
                          "FT_SetBaudRate 921600"};

Calls Concat(std::initializer_list<Calls> parts) {
  Calls all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The text goes to offset 0 and the rest stays zero, so a text shorter than `size` ends with a
// zero byte: "Quorin7Box" fills bytes 0 to 9 and byte 10 is 0. A text of `size` bytes or more is
// cut to fit and leaves no zero byte, which the "no zero byte" refusal relies on.
std::vector<std::uint8_t> UserArea(const std::string& text, std::size_t size = 64) {
  std::vector<std::uint8_t> ua(size, 0);
  std::memcpy(ua.data(), text.data(), std::min(text.size(), size));
  return ua;
}

class LinkTest : public ::testing::Test {
 protected:
  LinkTest() {
    fake.descriptions = {"Quorin7Box A", "Other B", "Third C"};
    fake.userArea = UserArea("Quorin7Box");
  }
  // Opens position `index` successfully and forgets the calls it made.
  void OpenOk(int index) {
    // A failing ASSERT leaves just this helper, not the test that called it, so the test body goes
    // on after a failed open.
    ASSERT_TRUE(FindAdapters(state, main));
    ASSERT_TRUE(OpenAdapter(state, main, index));
    ASSERT_TRUE(state.link.ProgrammerOpen);
    // The listing and the open are dropped from the record, so a test's expected calls start with
    // what it does next. The menu items are kept.
    fake.ClearCalls();
    main.errors.clear();
    main.titles.clear();
  }

  // Members are built in declaration order, and `state` is constructed from `fake`, so `fake` has
  // to stay ahead of it.
  FakeAdapterLibrary fake;
  ProgrammerState state{fake};
  RecordingMainWindow main;
};

TEST_F(LinkTest, ListingCallsWithTableAndFlagsAndFillsItems) {
  ASSERT_TRUE(FindAdapters(state, main));
  EXPECT_EQ(fake.Calls(), Calls{"FT_ListDevices 0x20000002"});
  EXPECT_EQ(state.link.DeviceCount, 3u);
  // The table names the four buffers in order and ends with a null entry.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(state.link.DeviceNameTable[i], state.link.DeviceNames[i].data());
  EXPECT_EQ(state.link.DeviceNameTable[4], nullptr);
  EXPECT_TRUE(main.errors.empty());
}

// The menu items after listings of 0, 1, 3 and 5 adapters, each following a listing of three.
TEST_F(LinkTest, MenuItemsAfterListingsOfZeroOneThreeFive) {
  struct Case {
    std::size_t count;
    std::vector<std::string> expectTexts;  // items 1..4 after the second listing ("" = never set)
    std::string error;
  };
  // A listing rewrites just the items it has a description for and leaves the others alone. After
  // A0, A1, A2, a listing of one adapter gives B0, A1, A2, and an empty one changes nothing and
  // shows no message. Five adapters are more than the four items: the whole listing is refused
  // with a message and no item changes, not even the first four.
  const std::vector<Case> cases = {
      {0, {"A0", "A1", "A2", ""}, ""},
      {1, {"B0", "A1", "A2", ""}, ""},
      {3, {"B0", "B1", "B2", ""}, ""},
      {5, {"A0", "A1", "A2", ""}, texts::kTooManyDevices},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    FakeAdapterLibrary lib;
    ProgrammerState st{lib};
    RecordingMainWindow win;
    // Both listings go through the same state and window, so texts left over from the first remain
    // visible after the second. The prefixes A and B tell which listing set an item.
    lib.descriptions = {"A0", "A1", "A2"};
    ASSERT_TRUE(FindAdapters(st, win));
    lib.descriptions.clear();
    for (std::size_t i = 0; i < c.count; ++i) lib.descriptions.push_back("B" + std::to_string(i));
    ASSERT_TRUE(FindAdapters(st, win));
    for (int i = 0; i < 4; ++i) {
      auto it = win.menuItems.find(IDM_DEVICE1 + i);
      if (c.expectTexts[i].empty()) {
        EXPECT_EQ(it, win.menuItems.end()) << "item " << i + 1;
      } else {
        ASSERT_NE(it, win.menuItems.end()) << "item " << i + 1;
        EXPECT_EQ(it->second.first, c.expectTexts[i]);
        // The flag stored beside the text is still set for an item left over from the first
        // listing, whose adapter the second one did not report.
        EXPECT_TRUE(it->second.second);
      }
    }
    EXPECT_EQ(win.errors, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
  }
}

TEST_F(LinkTest, FailedListingShowsMessageAndKeepsItems) {
  ASSERT_TRUE(FindAdapters(state, main));
  // Emptying the recorded items first turns the check below into proof that the failed listing set
  // none.
  main.menuItems.clear();
  fake.FailNext("FT_ListDevices", FT_DEVICE_NOT_FOUND);
  // The result is true although the library call fails: it says that the command ran, while the
  // failure itself goes to the message box and LastStatus.
  ASSERT_TRUE(FindAdapters(state, main));
  EXPECT_EQ(main.errors, std::vector<std::string>{texts::kNoDevices});
  EXPECT_TRUE(main.menuItems.empty());
  EXPECT_EQ(state.link.LastStatus, FT_DEVICE_NOT_FOUND);
}

TEST_F(LinkTest, ListingReleasesOpenAdapterFirst) {
  OpenOk(0);
  // This goes through DispatchCommand because the title is checked below, and FindAdapters by
  // itself sets none.
  ASSERT_TRUE(DispatchCommand(state, main, IDM_FIND_DEVICES));
  EXPECT_EQ(fake.Calls(), Concat({kRelease, {"FT_ListDevices 0x20000002"}}));
  EXPECT_FALSE(state.link.ProgrammerOpen);
  // The title no longer names the released adapter.
  ASSERT_FALSE(main.titles.empty());
  // With nothing open the title is the program name and its four separating blanks, with no
  // description after them.
  EXPECT_EQ(main.titles.back(), "Quorin7Box    ");
}

TEST_F(LinkTest, OpenConfiguresBitBangAndNamesAdapterInTitle) {
  ASSERT_TRUE(FindAdapters(state, main));
  fake.ClearCalls();
  // Menu items count from 1 and positions from 0, so IDM_DEVICE2 opens position 1, whose
  // description is "Other B".
  ASSERT_TRUE(DispatchCommand(state, main, IDM_DEVICE2));
  // The User Area is read before the first set-up call, so a device without the signature is
  // closed again without having its pins driven or its mode changed.
  EXPECT_EQ(fake.Calls(), Concat({{"FT_Open 1", "FT_EE_UARead 64"}, kConfigure}));
  EXPECT_TRUE(state.link.ProgrammerOpen);
  EXPECT_EQ(state.link.SelectedDevice, 1);
  EXPECT_EQ(main.titles, std::vector<std::string>{"Quorin7Box    Other B"});
  EXPECT_TRUE(main.errors.empty());
}

// The link's commands set no title themselves: they say whether the open adapter changed, and the window
// rebuilds its title from that.
TEST(LinkResultTest, CommandsSayWhetherTheTitleChangedAndSetNoneThemselves) {
  // A fresh rig per case keeps an open adapter or a pending failure from reaching the next one.
  // `fake` comes first because `state` is built from it.
  struct Rig {
    FakeAdapterLibrary fake;
    ProgrammerState state{fake};
    RecordingMainWindow main;
    Rig() {
      fake.descriptions = {"Quorin7Box A", "Other B", "Third C"};
      fake.userArea = UserArea("Quorin7Box");
    }
  };
  struct Case {
    const char* name;
    std::function<LinkResult(Rig&)> command;
    // `ran` is the result read as a bool. It is false for a position that cannot be served, and
    // stays true for an open that is refused or fails.
    bool ran, titleChanged;
  };
  // An attempted open reports a changed title even when it is refused and nothing was open before.
  // A listing reports it only if it had an adapter to release. Position 4 is past the four menu
  // entries and -1 is below the first, so both are turned away before anything changes.
  const std::vector<Case> cases = {
      {"listing, nothing open", [](Rig& r) { return FindAdapters(r.state, r.main); }, true, false},
      {"listing after an open",
       [](Rig& r) {
         OpenAdapter(r.state, r.main, 0);
         return FindAdapters(r.state, r.main);
       },
       true, true},
      {"open", [](Rig& r) { return OpenAdapter(r.state, r.main, 1); }, true, true},
      {"refused open",
       [](Rig& r) {
         r.fake.userArea = UserArea("other");
         return OpenAdapter(r.state, r.main, 1);
       },
       true, true},
      {"failed open",
       [](Rig& r) {
         r.fake.FailNext("FT_Open", FT_DEVICE_NOT_OPENED);
         return OpenAdapterAt(r.state, r.main, 2);
       },
       true, true},
      {"no fifth menu entry", [](Rig& r) { return OpenAdapter(r.state, r.main, 4); }, false, false},
      {"negative position", [](Rig& r) { return OpenAdapterAt(r.state, r.main, -1); }, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    const LinkResult result = c.command(rig);
    EXPECT_EQ(static_cast<bool>(result), c.ran);
    EXPECT_EQ(result.titleChanged, c.titleChanged);
    EXPECT_TRUE(rig.main.titles.empty());
  }
}

// Every refusal of an open: the message, the calls (the adapter is closed after the box when it was
// opened), the link Closed and the title without a description.
TEST_F(LinkTest, OpenRefusals) {
  struct Case {
    std::string name;
    std::function<void(FakeAdapterLibrary&)> setup;
    std::string error;
    Calls calls;
  };
  const std::string sig = "Quorin7Box";
  // The signature must match byte for byte, case included, with a zero right after it at byte 10.
  // The trailing blank puts 0x20 there, and ten signature bytes plus 54 'x' fill all 64 bytes
  // without a zero. The string that begins with a zero byte needs its explicit length of 11, since
  // a plain literal would end at that byte. When FT_Open itself fails there is no handle, so no
  // FT_Close follows.
  const std::vector<Case> cases = {
      {"open fails",
       [](auto& f) { f.FailNext("FT_Open", FT_DEVICE_NOT_OPENED); },
       texts::kOpenFailed,
       {"FT_Open 2"}},
      {"User Area unreadable",
       [](auto& f) { f.FailNext("FT_EE_UARead", FT_EEPROM_READ_FAILED); },
       texts::kEepromReadFailed,
       {"FT_Open 2", "FT_EE_UARead 64", "FT_Close"}},
      {"other case",
       [](auto& f) { f.userArea = UserArea("quorin7box"); },
       texts::kNotAProgrammer,
       {"FT_Open 2", "FT_EE_UARead 64", "FT_Close"}},
      {"trailing blank",
       [](auto& f) { f.userArea = UserArea("Quorin7Box "); },
       texts::kNotAProgrammer,
       {"FT_Open 2", "FT_EE_UARead 64", "FT_Close"}},
      {"no zero byte",
       [&](auto& f) { f.userArea = UserArea(sig + std::string(54, 'x')); },
       texts::kNotAProgrammer,
       {"FT_Open 2", "FT_EE_UARead 64", "FT_Close"}},
      {"first byte zero",
       [](auto& f) { f.userArea = UserArea(std::string("\0Quorin7Box", 11)); },
       texts::kNotAProgrammer,
       {"FT_Open 2", "FT_EE_UARead 64", "FT_Close"}},
      {"prefix only",
       [](auto& f) { f.userArea = UserArea("Quorin7Bo"); },
       texts::kNotAProgrammer,
       {"FT_Open 2", "FT_EE_UARead 64", "FT_Close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAdapterLibrary lib;
    lib.descriptions = {"A", "B", "C"};
    lib.userArea = UserArea(sig);
    ProgrammerState st{lib};
    RecordingMainWindow win;
    ASSERT_TRUE(FindAdapters(st, win));
    lib.ClearCalls();
    // The fault is set after the listing, so the listing runs on a sound adapter and the expected
    // calls begin with FT_Open 2.
    c.setup(lib);
    ASSERT_TRUE(DispatchCommand(st, win, IDM_DEVICE3));
    EXPECT_EQ(lib.Calls(), c.calls);
    EXPECT_EQ(win.errors, std::vector<std::string>{c.error});
    EXPECT_FALSE(st.link.ProgrammerOpen);
    EXPECT_EQ(win.titles, std::vector<std::string>{"Quorin7Box    "});
  }
}

// A set-up call of the open that fails, each in turn: the set-up stops at it, the box names it with its
// status and carries the detail of that very call, and the adapter is released (lines high, bit-bang
// off, purge, close): the link is Closed and the title names no adapter.
TEST(OpenSetupTest, AFailedSetupCallIsReportedAndTheAdapterReleased) {
  struct Case {
    FT_STATUS status;
    std::string error;
  };
  // Row i belongs to call i of kConfigure, so the order of the rows matters. Status 99 has no
  // name, and its message falls back to the bare number.
  const std::vector<Case> cases = {
      {FT_IO_ERROR, "Ошибка при настройке порта: FT_Purge вернула FT_IO_ERROR (4)"},
      {FT_IO_ERROR, "Ошибка при настройке порта: FT_Write вернула FT_IO_ERROR (4)"},
      {FT_OTHER_ERROR, "Ошибка при настройке порта: FT_SetTimeouts вернула FT_OTHER_ERROR (18)"},
      {FT_NOT_SUPPORTED, "Ошибка при настройке порта: FT_SetBitMode вернула FT_NOT_SUPPORTED (17)"},
      {FT_NOT_SUPPORTED, "Ошибка при настройке порта: FT_SetLatencyTimer вернула FT_NOT_SUPPORTED (17)"},
      {FT_INVALID_PARAMETER,
       "Ошибка при настройке порта: FT_SetUSBParameters вернула FT_INVALID_PARAMETER (6)"},
      {99, "Ошибка при настройке порта: FT_SetBaudRate вернула статус 99"},
  };
  // The loop indexes both lists with the same i, so a difference in length has to stop the test
  // here.
  ASSERT_EQ(cases.size(), kConfigure.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string op = kConfigure[i].substr(0, kConfigure[i].find(' '));
    SCOPED_TRACE(op);
    adapter::testing::LastCallDetail<FakeAdapterLibrary> lib;
    lib.descriptions = {"A", "B"};
    lib.userArea = UserArea("Quorin7Box");
    ProgrammerState st{lib};
    RecordingMainWindow win;
    ASSERT_TRUE(FindAdapters(st, win));
    lib.ClearCalls();
    // FT_Purge, FT_Write and FT_SetBitMode occur in the release as well. The set-up makes its call
    // first and takes the failure, so the release still runs in full.
    lib.FailNextWithDetail(op, cases[i].status, "detail of " + op);
    ASSERT_TRUE(DispatchCommand(st, win, IDM_DEVICE2));
    // The added 1 includes the failing call itself: for i = 2 the set-up is FT_Purge, FT_Write and
    // FT_SetTimeouts, and the release follows at once.
    Calls setup(kConfigure.begin(), kConfigure.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    EXPECT_EQ(lib.Calls(), Concat({{"FT_Open 1", "FT_EE_UARead 64"}, setup, kRelease}));
    EXPECT_EQ(win.errors, std::vector<std::string>{cases[i].error});
    EXPECT_EQ(win.details, std::vector<std::string>{"detail of " + op});
    EXPECT_FALSE(st.link.ProgrammerOpen);
    EXPECT_EQ(win.titles, std::vector<std::string>{"Quorin7Box    "});
  }
}

// The fake, naming each adapter after its list position as a backend names the physical adapter.
class KeyedFake : public FakeAdapterLibrary {
 public:
  FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* handle) override {
    // PhysicalAdapterKey receives just a handle, so the position is remembered here for it.
    // Opening position 1 gives the key "fake:1", the one the test below records.
    opened = deviceNumber;
    return FakeAdapterLibrary::FT_Open(deviceNumber, handle);
  }
  std::string PhysicalAdapterKey(FT_HANDLE) override { return "fake:" + std::to_string(opened); }
  int opened = -1;
};

// A descriptor write cut short before it wrote the User Area back left a record for adapter 1: the box
// that refuses that adapter carries, as its detail, the notice that says so with the command lines that
// restore it (the backend's options in them). Another adapter, or one whose signature is back, is
// answered as before.
TEST(InterruptedWriteTest, TheRefusalOfAnAdapterLeftWithoutItsUserAreaSaysHowToRestoreIt) {
  testing::TempDir dir;
  // The record is kept under the state directory, so the variable must point into the temporary
  // directory before anything is recorded or looked up. `dir` is declared first and therefore
  // outlives this guard.
  const testing_support::ScopedEnv stateHome("XDG_STATE_HOME", dir.path().string());
  std::string error;
  ASSERT_TRUE(common::RecordPendingWriteBack("fake:1", "DLP USB2232M A", {'Q', '7'},
                                             dir.path() / "before.bin", error))
      << error;
  const auto pending = common::FindPendingWriteBack("fake:1");
  ASSERT_TRUE(pending.has_value());
  // The position and the backend options must equal those of the first case and of
  // `st.BackendArgs` below, because they appear in the command line and the texts are compared
  // whole.
  const std::string notice = common::PendingWriteBackNotice(*pending, 1, "--bench /b");
  ASSERT_NE(notice.find("\n    quorin7box-cli --bench /b ua write --adapter 1 --file "), std::string::npos)
      << notice;

  struct Case {
    int index;
    std::string userArea;
    std::vector<std::string> errors, details;
  };
  // The box carries the notice without its last character. Adapter 2 has no record, so its box
  // comes with an empty detail. Adapter 1 with its signature back opens without any box, although
  // its record still exists.
  const std::vector<Case> cases = {
      {1, "", {texts::kNotAProgrammer}, {notice.substr(0, notice.size() - 1)}},
      {2, "", {texts::kNotAProgrammer}, {""}},
      {1, "Quorin7Box", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " \"" + c.userArea + "\"");
    KeyedFake lib;
    lib.descriptions = {"A", "B", "C"};
    lib.userArea = UserArea(c.userArea);
    ProgrammerState st{lib};
    st.BackendArgs = "--bench /b";
    RecordingMainWindow win;
    ASSERT_TRUE(FindAdapters(st, win));
    ASSERT_TRUE(OpenAdapter(st, win, c.index));
    EXPECT_EQ(win.errors, c.errors);
    EXPECT_EQ(win.details, c.details);
    EXPECT_EQ(st.link.ProgrammerOpen, c.errors.empty());
  }
}

TEST_F(LinkTest, SignatureFollowedByZeroAndAnythingIsAccepted) {
  auto ua = UserArea("Quorin7Box");
  // Filling starts at 11 because byte 10 is the zero that ends the signature; overwriting it would
  // make the open refuse the adapter.
  for (std::size_t i = 11; i < ua.size(); ++i) ua[i] = 0xA5;
  fake.userArea = ua;
  OpenOk(0);
  EXPECT_TRUE(state.link.ProgrammerOpen);
}

TEST_F(LinkTest, FailedOpenAfterSuccessfulOneReleasesAndDropsDescription) {
  OpenOk(0);
  fake.FailNext("FT_Open", FT_DEVICE_NOT_FOUND);
  ASSERT_TRUE(DispatchCommand(state, main, IDM_DEVICE2));
  // The old adapter is released before the new one is tried, so a failed open leaves nothing open
  // and does not fall back to the previous adapter.
  EXPECT_EQ(fake.Calls(), Concat({kRelease, {"FT_Open 1"}}));
  EXPECT_FALSE(state.link.ProgrammerOpen);
  EXPECT_EQ(main.titles, std::vector<std::string>{"Quorin7Box    "});
}

TEST_F(LinkTest, ChoosingOpenAdapterAgainReopensIt) {
  OpenOk(0);
  ASSERT_TRUE(OpenAdapter(state, main, 0));
  // Choosing the same position takes no short cut: the adapter is released, its User Area is
  // checked again and the whole set-up is repeated.
  EXPECT_EQ(fake.Calls(), Concat({kRelease, {"FT_Open 0", "FT_EE_UARead 64"}, kConfigure}));
  EXPECT_TRUE(state.link.ProgrammerOpen);
}

TEST_F(LinkTest, ResetWhileClosedShowsMessageAndCallsNothing) {
  ASSERT_TRUE(ResetLines(state, main));
  EXPECT_EQ(main.errors, std::vector<std::string>{texts::kNoPort});
  EXPECT_TRUE(fake.Calls().empty());
}

TEST_F(LinkTest, ResetWhileOpenSetsAllLinesHighAtOnce) {
  OpenOk(0);
  ASSERT_TRUE(ResetLines(state, main));
  // One byte sets all eight lines in a single write, so they do not change one after another.
  EXPECT_EQ(fake.Calls(), Calls{"FT_Write 0xFF"});
  EXPECT_TRUE(main.errors.empty());
}

// "Сброс" whose write fails: the box names the call with its status and the detail; the adapter stays open.
TEST(ResetTest, AFailedWriteIsReported) {
  adapter::testing::LastCallDetail<FakeAdapterLibrary> lib;
  lib.descriptions = {"A"};
  lib.userArea = UserArea("Quorin7Box");
  ProgrammerState st{lib};
  RecordingMainWindow win;
  ASSERT_TRUE(FindAdapters(st, win));
  ASSERT_TRUE(OpenAdapter(st, win, 0));
  ASSERT_TRUE(st.link.ProgrammerOpen);
  lib.ClearCalls();
  lib.FailNextWithDetail("FT_Write", FT_IO_ERROR, "stalled");
  ASSERT_TRUE(ResetLines(st, win));
  EXPECT_EQ(lib.Calls(), Calls{"FT_Write 0xFF"});
  EXPECT_EQ(win.errors,
            std::vector<std::string>{"Ошибка при сбросе линий: FT_Write вернула FT_IO_ERROR (4)"});
  EXPECT_EQ(win.details, std::vector<std::string>{"stalled"});
  EXPECT_TRUE(st.link.ProgrammerOpen);
}

TEST_F(LinkTest, CloseReleasesOnlyAnOpenAdapter) {
  ASSERT_TRUE(CloseProgrammer(state, main));
  EXPECT_TRUE(fake.Calls().empty());
  EXPECT_EQ(main.endedWith, 1);

  // A second window is needed because `main` already holds endedWith 1 from the first close, and a
  // check on it could not tell whether the second close ended the window.
  RecordingMainWindow again;
  OpenOk(0);
  ASSERT_TRUE(CloseProgrammer(state, again));
  EXPECT_EQ(fake.Calls(), kRelease);
  EXPECT_EQ(again.endedWith, 1);
  EXPECT_FALSE(state.link.ProgrammerOpen);
}

TEST(ReadStatusTest, InvertsD5AndD6) {
  // Bit 0 of the status is D5 inverted and bit 1 is D6 inverted; the other pins do not count. 0xBF
  // has D6 low and gives 2, 0xDF has D5 low and gives 1, and 0x60 has both high with the rest low
  // and gives 0.
  const std::vector<std::pair<UCHAR, std::uint8_t>> cases = {{0xFF, 0}, {0xBF, 2}, {0xDF, 1}, {0x9F, 3},
                                                             {0x00, 3}, {0x60, 0}, {0x1F, 3}};
  for (auto [pins, expected] : cases) {
    FakeAdapterLibrary lib;
    ProgrammerState st{lib};
    lib.pinReads = {pins};
    // A start value with high bits set shows that the status is replaced as a whole, not merged
    // into what the caller had.
    std::uint8_t status = 0xEE;
    EXPECT_EQ(ReadStatus(st, status), FT_OK);
    EXPECT_EQ(status, expected) << "pins " << int(pins);
  }
}

// A failed read delivers no levels: the status stays what the caller had, "ready" or "acknowledged".
TEST(ReadStatusTest, FailedReadLeavesTheStatusAsItWas) {
  for (std::uint8_t kept : {std::uint8_t{0}, std::uint8_t{2}}) {
    FakeAdapterLibrary lib;
    ProgrammerState st{lib};
    // Neither queued level decodes to 2: 0xFF would give 0 and 0x00 would give 3. A status taken
    // from the failed read would therefore show when 2 is to be kept.
    lib.pinReads = {0xFF, 0x00};
    lib.FailNext("FT_GetBitMode", FT_IO_ERROR);
    std::uint8_t status = kept;
    EXPECT_EQ(ReadStatus(st, status), FT_IO_ERROR);
    EXPECT_EQ(status, kept);
  }
}

TEST(LinePrimitivesTest, WritesReturnTheLibrarysStatus) {
  FakeAdapterLibrary lib;
  ProgrammerState st{lib};
  lib.FailNext("FT_Write", FT_IO_ERROR);
  EXPECT_EQ(WritePins(st, 0xFD), FT_IO_ERROR);
  EXPECT_EQ(WriteLines(st, 7), FT_OK);
  lib.FailNext("FT_Write", FT_OTHER_ERROR);
  EXPECT_EQ(WriteLines(st, 3), FT_OTHER_ERROR);
  // The failed writes are recorded too. WritePins sends its byte unchanged, while WriteLines
  // multiplies by four: 7 becomes 0x1C and 3 becomes 0x0C.
  EXPECT_EQ(lib.Written(), (std::vector<std::uint8_t>{0xFD, 0x1C, 0x0C}));
}

TEST(LinePrimitivesTest, LineValuesAreWrittenAsFourTimesValue) {
  FakeAdapterLibrary lib;
  ProgrammerState st{lib};
  // Multiplying by four moves the three bits of the value onto D2, D3 and D4, so 0 to 7 covers
  // each combination of these lines and leaves the other pins at 0.
  for (std::uint8_t v = 0; v < 8; ++v) WriteLines(st, v);
  EXPECT_EQ(lib.Written(), (std::vector<std::uint8_t>{0x00, 0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x1C}));
}

TEST(InitMainWindowTest, ListsSilentlyAndChecksDefaults) {
  struct Case {
    std::string name;
    std::vector<std::string> descriptions;
    std::optional<DWORD> count;
    bool fail;
    int itemsSet;
  };
  // "five" supplies four descriptions and overrides the reported count with 5, so it is the count
  // that makes the listing refuse. Without an override the count follows the descriptions.
  const std::vector<Case> cases = {
      {"two", {"D0", "D1"}, std::nullopt, false, 2},
      {"none", {}, std::nullopt, false, 0},
      {"five", {"1", "2", "3", "4"}, 5, false, 0},
      {"failing", {"D0"}, std::nullopt, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAdapterLibrary lib;
    lib.descriptions = c.descriptions;
    lib.listedCount = c.count;
    if (c.fail) lib.FailNext("FT_ListDevices", FT_IO_ERROR);
    ProgrammerState st{lib};
    RecordingMainWindow win;
    // The options are emptied first, so finding them set at the end shows that the start-up code
    // set them.
    win.options.clear();
    InitMainWindow(st, win);
    EXPECT_TRUE(lib.Calls().empty());  // the window lists after its first paint
    EXPECT_TRUE(win.menuItems.empty());
    ListAdaptersAtStart(st, win);
    EXPECT_EQ(lib.Calls(), Calls{"FT_ListDevices 0x20000002"});
    // The listing at start opens no box for too many adapters or a failed call, where FindAdapters
    // shows a message for both.
    EXPECT_TRUE(win.errors.empty());
    EXPECT_TRUE(win.titles.empty());
    EXPECT_EQ(static_cast<int>(win.menuItems.size()), c.itemsSet);
    for (int i = 0; i < c.itemsSet; ++i) EXPECT_EQ(win.menuItems[IDM_DEVICE1 + i].first, c.descriptions[i]);
    EXPECT_TRUE(win.options[IDC_OSC_XTAL_HIGH]);
    EXPECT_TRUE(win.options[IDC_STARTUP_DELAY]);
    EXPECT_FALSE(st.link.ProgrammerOpen);
  }
}

TEST(DescriptionTextTest, Windows1251DescriptionsAreShownAsText) {
  FakeAdapterLibrary lib;
  // The literal is split before the digit because a hex escape takes in as many hex digits as
  // follow: "\xB91" would be read as one oversized character.
  lib.descriptions = {
      "\xCF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE0\xF2\xEE\xF0 \xB9"
      "1"};  // "Программатор №1"
  lib.userArea = UserArea("Quorin7Box");
  ProgrammerState st{lib};
  RecordingMainWindow win;
  ASSERT_TRUE(FindAdapters(st, win));
  EXPECT_EQ(win.menuItems[IDM_DEVICE1].first, "Программатор №1");
  ASSERT_TRUE(DispatchCommand(st, win, IDM_DEVICE1));
  // The menu and the title both show the converted text, so the raw bytes from the adapter reach
  // neither of them.
  EXPECT_EQ(win.titles.back(), "Quorin7Box    Программатор №1");
}

}  // namespace
}  // namespace programmer
