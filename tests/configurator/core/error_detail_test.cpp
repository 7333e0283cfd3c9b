// The adapter library's detail under the error boxes: every box that follows a failed library call keeps
// its text and carries the detail of that very call; a box no library call stands behind carries none,
// whatever an earlier call left.
#include <gtest/gtest.h>

#include <functional>

#include "configurator_fixture.h"

namespace configurator::testing {
namespace {

// Details as a backend words them.
const std::string kNoPermission =
    "Нет прав на доступ к адаптеру 0403:6001 (шина 1, порт 2). Установите правило udev "
    "/usr/lib/udev/rules.d/60-quorin7box.rules и подключите адаптер заново.";
const std::string kStalled = "Адаптер перестал отвечать: передача по USB остановлена (stall).";
const std::string kWordDiffers = "Слово 0x0A EEPROM читается как 0x1234 вместо 0x5678.";
const std::string kUnplugged = "Адаптер отключён от USB.";

// "нет доступа: 0403:6001, 1-2" in Windows-1251, as a backend lists an adapter it may not open.
const std::string kNoAccessEntry = "\xED\xE5\xF2 \xE4\xEE\xF1\xF2\xF3\xEF\xE0: 0403:6001, 1-2";

class ErrorDetailTest : public ConfiguratorTest {
 protected:
  void Open() {
    library.userArea.assign(20, 0);
    OpenFirst(FT_DEVICE_BM, SampleDescriptor());
  }
};

// One row per box that reports a failed library call: the handler, the failing operation, and the boxes
// expected when the call leaves `detail`. The same failure without a detail gives the same boxes with
// none under them.
TEST_F(ErrorDetailTest, EachLibraryFailureBoxCarriesTheDetailOfItsCall) {
  struct Case {
    const char* name;
    std::function<void(Configurator&, MemoryFormView&)> handler;
    const char* op;
    FT_STATUS status;
    std::string detail;
    struct Expected {
      BoxKind kind;
      std::string text;
      bool withDetail;
    };
    std::vector<Expected> boxes;
  };
  const std::vector<Case> cases = {
      {"open",
       [](Configurator& c, MemoryFormView&) { c.N11Click(); },
       "FT_Open",
       FT_DEVICE_NOT_OPENED,
       kNoPermission,
       {{BoxKind::Failure, "Ошибка при открытии порта: устройство не открыто", true}}},
      {"EEPROM read",
       [](Configurator& c, MemoryFormView&) { c.N1Click(); },
       "FT_EE_Read",
       FT_EEPROM_READ_FAILED,
       kStalled,
       {{BoxKind::Failure, "Ошибка при чтении из EEPROM: ошибка чтения EEPROM", true}}},
      {"User Area size with the descriptor",
       [](Configurator& c, MemoryFormView&) { c.N1Click(); },
       "FT_EE_UASize",
       FT_IO_ERROR,
       kUnplugged,
       {{BoxKind::Failure, "Ошибка при чтении размера UA: ошибка ввода/вывода", true}}},
      {"User Area read",
       [](Configurator& c, MemoryFormView&) { c.N6Click(); },
       "FT_EE_UARead",
       FT_IO_ERROR,
       kUnplugged,
       {{BoxKind::Failure, "Ошибка при чтении данных из UA: ошибка ввода/вывода", true}}},
      {"descriptor write",
       [](Configurator& c, MemoryFormView&) { c.N2Click(); },
       "FT_EE_Program",
       FT_EEPROM_WRITE_FAILED,
       kWordDiffers,
       {{BoxKind::Failure, "Ошибка при программировании EEPROM: ошибка записи EEPROM", true}}},
      {"erase",
       [](Configurator& c, MemoryFormView&) { c.N12Click(); },
       "FT_EraseEE",
       FT_EEPROM_ERASE_FAILED,
       kWordDiffers,
       {{BoxKind::ConfirmRisk, "Вы уверены, что хотите стереть всю информацию из EEPROM?", false},
        {BoxKind::Failure, "Ошибка при стирании EEPROM: ошибка очистки EEPROM", true}}},
      {"User Area write",
       [](Configurator& c, MemoryFormView& v) {
         v.SetText("Memo1", "Quorin7Box");
         c.N4Click();
       },
       "FT_EE_UAWrite",
       FT_EEPROM_WRITE_FAILED,
       kWordDiffers,
       {{BoxKind::Failure, "Ошибка при записи в UA: ошибка записи EEPROM", true}}},
      {"User Area clear",
       [](Configurator& c, MemoryFormView&) { c.N5Click(); },
       "FT_EE_UAWrite",
       FT_EEPROM_WRITE_FAILED,
       kWordDiffers,
       {{BoxKind::ConfirmClear, "Вы действительно ходите удалить всю информацию из User Area?", false},
        {BoxKind::Failure, "Ошибка при очистке UA: ошибка записи EEPROM", true}}},
      // The size failure is followed by a refusal of the logic's own: that box stays without the
      // detail, although nothing has replaced it in the library since.
      {"User Area size before a write",
       [](Configurator& c, MemoryFormView& v) {
         v.SetText("Memo1", "Quorin7Box");
         c.N4Click();
       },
       "FT_EE_UASize",
       FT_IO_ERROR,
       kUnplugged,
       {{BoxKind::Failure, "Ошибка при чтении размера UA: ошибка ввода/вывода", true},
        {BoxKind::Failure, "Размер текста больше, чем свободное место в User Area", false}}},
  };
  for (const auto& c : cases) {
    for (const std::string& detail : {c.detail, std::string()}) {
      SCOPED_TRACE(std::string(c.name) + (detail.empty() ? ", no detail" : ", with detail"));
      Open();
      library.FailNextWithDetail(c.op, c.status, detail);
      c.handler(configurator, view);
      std::vector<ScriptedDialogs::Box> expected;
      for (const auto& box : c.boxes) expected.push_back({box.kind, box.text, box.withDetail ? detail : ""});
      EXPECT_EQ(dialogs.shown, expected);
    }
  }
}

// A detail left by a failed call never appears under a later box that no library call stands behind.
TEST_F(ErrorDetailTest, AnEarlierCallsDetailStaysOutOfUnrelatedBoxes) {
  StartWith({"A"});
  library.FailNextWithDetail("FT_Open", FT_DEVICE_NOT_OPENED, kNoPermission);
  configurator.N11Click();
  ASSERT_EQ(dialogs.shown, std::vector<ScriptedDialogs::Box>{
                               Failure("Ошибка при открытии порта: устройство не открыто", kNoPermission)});
  ASSERT_EQ(library.LastErrorText(), kNoPermission);  // still there: no call has replaced it
  dialogs.shown.clear();

  configurator.OpenDevice(4);  // a position outside the list: refused before any library call
  configurator.ShowError("Неверное значение Vendor ID", 0);
  EXPECT_EQ(dialogs.shown,
            (std::vector<ScriptedDialogs::Box>{Failure("Ошибка при открытии порта: устройство не найдено"),
                                               Failure("Неверное значение Vendor ID")}));
}

// An adapter the backend may not open is listed with its reason; choosing it shows the open-failure box
// with the fix under it, and nothing else changes.
TEST_F(ErrorDetailTest, AnAdapterWithoutPermissionIsListedAndOpeningItExplainsTheFix) {
  StartWith({"DLP USB232M", kNoAccessEntry});
  EXPECT_EQ(view.GetMenuItemCaption("N21"), "нет доступа: 0403:6001, 1-2");
  EXPECT_TRUE(view.GetMenuItemEnabled("N21"));
  EXPECT_EQ(view.GetStatusPanelText(1), "Найдено устройств: 2");
  const std::string status = view.GetStatusPanelText(0);

  library.FailNextWithDetail("FT_Open", FT_DEVICE_NOT_OPENED, kNoPermission);
  configurator.N21Click();
  EXPECT_EQ(dialogs.shown, std::vector<ScriptedDialogs::Box>{
                               Failure("Ошибка при открытии порта: устройство не открыто", kNoPermission)});
  EXPECT_EQ(library.Calls(), std::vector<std::string>{"FT_Open 1"});
  EXPECT_EQ(state().hPort, nullptr);
  EXPECT_EQ(view.GetStatusPanelText(0), status);  // the detail goes into the box only
  EXPECT_FALSE(view.GetMenuItemEnabled("N1"));
}

}  // namespace
}  // namespace configurator::testing
