// Device search and opening: the menu, the status panels and the one handle.
#include <gtest/gtest.h>

#include "configurator_fixture.h"

namespace configurator::testing {
namespace {

// Drives the configurator's search and open handlers against the fake adapter library, then
// compares its call record, the form, the boxes and the stored state. N10Click searches again,
// while N11Click and N21Click open the first and second listed adapter. Most tests begin with
// StartWith or OpenFirst, which clear the recorded calls and boxes, so the expected lists hold
// just what the test itself set off. The table of listings builds its own objects for each case
// instead of using the fixture.
struct MenuItem {
  std::string caption;
  bool enabled;
  bool operator==(const MenuItem&) const = default;
};
// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of MenuItem.
void PrintTo(const MenuItem& m, std::ostream* os) { *os << m.caption << (m.enabled ? " (on)" : " (off)"); }

// The items keep the order of kDeviceMenuItems, so comparing two vectors checks each slot's
// position as well as its caption and state.
std::vector<MenuItem> DeviceMenu(const MemoryFormView& view) {
  std::vector<MenuItem> items;
  for (auto name : form_names::kDeviceMenuItems) {
    items.push_back({view.GetMenuItemCaption(name), view.GetMenuItemEnabled(name)});
  }
  return items;
}

// What a slot shows when no adapter fills it: its numbered caption, disabled.
const MenuItem kOff1{"Устройство 1", false}, kOff2{"Устройство 2", false}, kOff3{"Устройство 3", false},
    kOff4{"Устройство 4", false};

TEST_F(ConfiguratorTest, SearchStatesFollowTheListing) {
  // An empty listing still counts as a successful search, so "none" shares its first panel text
  // with "two"; a failed one changes that text and reports 0 although the library holds two names.
  // Five adapters are counted in the second panel but fill no slot, as the menu has four.
  const struct {
    const char* name;
    std::vector<std::string> descriptions;
    // Empty when the listing succeeds.
    std::optional<FT_STATUS> failure;
    std::string panel0, panel1;
    std::vector<MenuItem> menu;
  } cases[] = {
      {"none",
       {},
       {},
       "Устройства найдены. Необходимо открыть порт",
       "Найдено устройств: 0",
       {kOff1, kOff2, kOff3, kOff4}},
      // Descriptions are Windows-1251 bytes; the menu shows them as text.
      {"two",
       {"Programmer A", "\xC0\xE4\xE0\xEF\xF2\xE5\xF0 \xC1"},
       {},
       "Устройства найдены. Необходимо открыть порт",
       "Найдено устройств: 2",
       {{"Programmer A", true}, {"Адаптер Б", true}, kOff3, kOff4}},
      {"four",
       {"A", "B", "C", "D"},
       {},
       "Устройства найдены. Необходимо открыть порт",
       "Найдено устройств: 4",
       {{"A", true}, {"B", true}, {"C", true}, {"D", true}}},
      {"five",
       {"A", "B", "C", "D", "E"},
       {},
       "Устройства найдены. Необходимо открыть порт",
       "Найдено устройств: 5",
       {kOff1, kOff2, kOff3, kOff4}},
      {"listing fails",
       {"A", "B"},
       FT_IO_ERROR,
       "Нет найденных устройств",
       "Найдено устройств: 0",
       {kOff1, kOff2, kOff3, kOff4}},
  };
  for (const auto& c : cases) {
    adapter::testing::FakeAdapterLibrary lib;
    MemoryFormView form;
    ScriptedDialogs boxes;
    Configurator conf(lib, form, boxes);
    conf.OnCreate();
    // A second search over a previous, longer list: nothing of the old list may survive.
    lib.descriptions = {"Old 1", "Old 2", "Old 3", "Old 4"};
    conf.N10Click();
    lib.descriptions = c.descriptions;
    // Set after the first N10Click, so that the failure meets the second listing and has four old
    // names to clear.
    if (c.failure) lib.FailNext("FT_ListDevices", *c.failure);
    conf.N10Click();
    EXPECT_EQ(form.GetStatusPanelText(0), c.panel0) << c.name;
    EXPECT_EQ(form.GetStatusPanelText(1), c.panel1) << c.name;
    EXPECT_EQ(DeviceMenu(form), c.menu) << c.name;
    // Even the failed listing opens no box; the panels alone report it.
    EXPECT_TRUE(boxes.shown.empty()) << c.name;
    // The table stays four buffers and a null end, whatever the library reported.
    EXPECT_EQ(conf.State().DeviceNameList[4], nullptr) << c.name;
  }
}

// The empty second name ends the list: "C" is not shown, either in its own slot or moved up to the
// second.
TEST_F(ConfiguratorTest, SearchStopsAtTheFirstEmptyDescription) {
  StartWith({"A", "", "C"});
  EXPECT_EQ(DeviceMenu(view), (std::vector<MenuItem>{{"A", true}, kOff2, kOff3, kOff4}));
}

TEST_F(ConfiguratorTest, SearchWhileOpenClosesTheAdapterAndEmptiesTheDescriptorButNotTheMemo) {
  library.userArea = {'Q', '7', 0, 0};
  OpenFirst(FT_DEVICE_2232C, SampleDescriptor());
  // These two checks prove that the open filled the form; without them the emptiness checks below
  // could pass on a form that was never filled.
  ASSERT_EQ(view.GetText("Edit5"), "Quorin7Box");
  ASSERT_TRUE(view.GetEnabled("ComboBox6"));
  // Both are set by hand after the open, so a search that reset them would be noticed.
  view.SetReadOnly("Edit1", false);
  view.SetVisible("Button1", true);

  configurator.N10Click();

  // The close must come before the listing, and the search makes no other library call.
  EXPECT_EQ(library.Calls(), (std::vector<std::string>{"FT_Close", "FT_ListDevices 0x20000002"}));
  EXPECT_EQ(state().hPort, nullptr);
  for (auto item : form_names::kPortMenuItems) EXPECT_FALSE(view.GetMenuItemEnabled(item)) << item;
  for (auto edit : form_names::kDescriptorEdits) EXPECT_EQ(view.GetText(edit), "") << edit;
  // An index of -1 means that nothing is selected.
  for (auto combo : form_names::kDescriptorCombos) EXPECT_EQ(view.GetItemIndex(combo), -1) << combo;
  EXPECT_FALSE(view.GetChecked("CheckBox3"));
  for (auto control : form_names::kChannelControls) EXPECT_FALSE(view.GetEnabled(control)) << control;
  // Left alone by the search.
  EXPECT_EQ(view.GetText("Memo1"), "Q7");
  EXPECT_EQ(view.GetText("Label19"), "Содержание User Area. Размер UA: 4 байт");
  EXPECT_TRUE(view.GetChecked("CheckBox1"));
  EXPECT_FALSE(view.GetReadOnly("Edit1"));
  EXPECT_TRUE(view.GetVisible("Button1"));
  // The type of the closed adapter stays in the state, so hPort, not DeviceType, tells whether one
  // is open.
  EXPECT_EQ(state().DeviceType, FT_DEVICE_2232C);
}

TEST_F(ConfiguratorTest, OpeningReadsTypeDescriptorAndUserAreaAndEnablesThePortItems) {
  library.deviceType = FT_DEVICE_2232C;
  library.descriptor = SampleDescriptor();
  library.userArea = {'Q', 'u', 'o', 'r', 'i', 'n', '7', 'B', 'o', 'x', 0, 0};
  StartWith({"Programmer A", "Programmer B"});
  configurator.N21Click();
  // The whole sequence is compared, including both size queries. The read asks for all 12 bytes,
  // while the memo below shows the 10 before the zeros.
  EXPECT_EQ(library.Calls(), (std::vector<std::string>{"FT_Open 1", "FT_GetDeviceInfo", "FT_EE_Read 1",
                                                       "FT_EE_UASize", "FT_EE_UASize", "FT_EE_UARead 12"}));
  EXPECT_EQ(view.GetStatusPanelText(0), "Работа с устройством: Programmer B (Тип: 2232C)");
  for (auto item : form_names::kPortMenuItems) EXPECT_TRUE(view.GetMenuItemEnabled(item)) << item;
  EXPECT_EQ(view.GetText("Edit5"), "Quorin7Box");
  EXPECT_EQ(view.GetText("Memo1"), "Quorin7Box");
  EXPECT_NE(state().hPort, nullptr);
  EXPECT_TRUE(dialogs.shown.empty());
}

// Types without a name of their own are stored as 3: both FT_DEVICE_X_SERIES and 0xFFFFFFFF end up
// there, next to FT_DEVICE_UNKNOWN itself.
TEST_F(ConfiguratorTest, EachDeviceTypeIsNamedAndUnknownTypesBecomeUnknown) {
  const struct {
    FT_DEVICE reported;
    DWORD stored;
    const char* name;
  } cases[] = {{FT_DEVICE_BM, 0, "BM"},       {FT_DEVICE_AM, 1, "AM"},
               {FT_DEVICE_100AX, 2, "100AX"}, {FT_DEVICE_UNKNOWN, 3, "UNKNOWN"},
               {FT_DEVICE_2232C, 4, "2232C"}, {FT_DEVICE_232R, 5, "232R"},
               {FT_DEVICE_2232H, 6, "2232H"}, {FT_DEVICE_4232H, 7, "4232H"},
               {FT_DEVICE_232H, 8, "232H"},   {FT_DEVICE_X_SERIES, 3, "UNKNOWN"},
               {0xFFFFFFFFu, 3, "UNKNOWN"}};
  for (const auto& c : cases) {
    library.deviceType = c.reported;
    StartWith({"Dev"});
    configurator.N11Click();
    EXPECT_EQ(state().DeviceType, c.stored) << c.reported;
    EXPECT_EQ(view.GetStatusPanelText(0), std::string("Работа с устройством: Dev (Тип: ") + c.name + ")");
  }
}

TEST_F(ConfiguratorTest, OpeningAgainClosesTheOpenHandleFirst) {
  StartWith({"A", "B"});
  configurator.N11Click();
  configurator.N11Click();
  configurator.N21Click();
  const auto calls = CallsStartingWith("FT_");
  std::vector<std::string> handleCalls;
  // Each open also reads the type, descriptor and user area; those calls are dropped here. FT_Open
  // is matched by prefix because its record carries the index.
  for (const auto& call : calls) {
    if (call.rfind("FT_Open", 0) == 0 || call == "FT_Close") handleCalls.push_back(call);
  }
  // Three opens give two closes: the first has nothing to close, and the last handle stays open.
  // Reopening the same index closes it too.
  EXPECT_EQ(handleCalls,
            (std::vector<std::string>{"FT_Open 0", "FT_Close", "FT_Open 0", "FT_Close", "FT_Open 1"}));
}

TEST_F(ConfiguratorTest, AFailedOpenReportsAndLeavesTheHandleNullAndTheRestAsItWas) {
  OpenFirst(FT_DEVICE_2232C, SampleDescriptor());
  const std::string panel0 = view.GetStatusPanelText(0);
  library.FailNext("FT_Open", FT_DEVICE_NOT_FOUND);
  configurator.N21Click();
  // The old handle is closed before the new open is tried, so a failure leaves no adapter open
  // rather than the former one.
  EXPECT_EQ(library.Calls(), (std::vector<std::string>{"FT_Close", "FT_Open 1"}));
  EXPECT_EQ(dialogs.shown,
            std::vector<ScriptedDialogs::Box>{Failure("Ошибка при открытии порта: устройство не найдено")});
  EXPECT_EQ(state().hPort, nullptr);
  // The panel, the type and the port items still describe the first adapter after the failure;
  // only hPort shows that it is closed.
  EXPECT_EQ(view.GetStatusPanelText(0), panel0);
  EXPECT_EQ(state().DeviceType, FT_DEVICE_2232C);
  for (auto item : form_names::kPortMenuItems) EXPECT_TRUE(view.GetMenuItemEnabled(item)) << item;
}

TEST_F(ConfiguratorTest, AnIndexOutsideTheListIsRefusedWithoutTouchingTheAdapter) {
  StartWith({"A"});
  // 4 is the first index past the four slots and -1 lies below them; each gives one box and no
  // library call.
  configurator.OpenDevice(4);
  configurator.OpenDevice(-1);
  EXPECT_TRUE(library.Calls().empty());
  EXPECT_EQ(dialogs.shown.size(), 2u);
  EXPECT_EQ(dialogs.shown[0], Failure("Ошибка при открытии порта: устройство не найдено"));
}

TEST_F(ConfiguratorTest, FailedAutomaticReadsReportButKeepTheAdapterOpen) {
  library.descriptor = SampleDescriptor();
  StartWith({"A"});
  // Both failures are set before the single click, so one open has to get past the first to meet
  // the second.
  library.FailNext("FT_EE_Read", FT_EEPROM_NOT_PROGRAMMED);
  library.FailNext("FT_EE_UASize", FT_IO_ERROR);
  configurator.N11Click();
  // The second box shows that the user area is still tried after the descriptor read fails, and
  // the order of the boxes follows the order of the reads.
  EXPECT_EQ(dialogs.shown, (std::vector<ScriptedDialogs::Box>{
                               Failure("Ошибка при чтении из EEPROM: EEPROM незапрограммирована"),
                               Failure("Ошибка при чтении размера UA: ошибка ввода/вывода")}));
  EXPECT_NE(state().hPort, nullptr);
  EXPECT_TRUE(view.GetMenuItemEnabled("N2"));
}

}  // namespace
}  // namespace configurator::testing
