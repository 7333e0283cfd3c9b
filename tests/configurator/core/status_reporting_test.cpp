// Status texts, the error and exception boxes, the Windows-1251 codec and the form's start-up.
#include <gtest/gtest.h>

#include <stdexcept>

#include "configurator/core/cp1251.h"
#include "configurator/core/status_texts.h"
#include "configurator_fixture.h"

namespace configurator::testing {
namespace {

// Code 0 gives an empty text, so a message shown with status 0 stands alone. Entry 18 is the last,
// and every higher code must fall back to it. The case 0xFFFFFFFF checks the far end of the
// unsigned range: taken as a signed number it would be -1 and slip below an upper bound.
TEST(StatusTexts, EachCodeSelectsItsTextAndEveryCodeAbove18TheLast) {
  const struct {
    FT_STATUS status;
    const char* text;
  } cases[] = {
      {0, ""},
      {1, ": invalid handle"},
      {2, ": устройство не найдено"},
      {5, ": insufficient resources"},
      {15, ": EEPROM незапрограммирована"},
      {16, ": неверные агрументы"},
      {18, ": нераспознанная ошибка"},
      {19, ": нераспознанная ошибка"},
      {1000, ": нераспознанная ошибка"},
      {0xFFFFFFFFu, ": нераспознанная ошибка"},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusText(c.status), c.text) << c.status;
}

// The loop starts at 1 because entry 0 is empty and has no colon. The limit of 49 counts
// Windows-1251 bytes, one for each Cyrillic letter; the size of the UTF-8 string would count two.
TEST(StatusTexts, EveryErrorTextFollowsTheMessageAfterAColonAndFitsIn49Characters) {
  for (FT_STATUS s = 1; s <= 18; ++s) {
    const auto text = std::string(kStatusTexts[s]);
    EXPECT_EQ(text.rfind(": ", 0), 0u) << s;
    const auto length = Cp1251Length(text);
    // The length is empty when a text cannot be encoded, so the test has to stop here before it
    // dereferences it.
    ASSERT_TRUE(length) << s;
    EXPECT_LE(*length, 49u) << s;
  }
}

TEST_F(ConfiguratorTest, ShowErrorJoinsMessageAndStatusTextWithNothingBetween) {
  // FT_DEVICE_NOT_FOUND is 2, which selects ": устройство не найдено". The colon and blank come
  // from the status text, so a separator added by ShowError would appear twice.
  configurator.ShowError("Ошибка при открытии порта", FT_DEVICE_NOT_FOUND);
  configurator.ShowError("Неверное значение Vendor ID", 0);
  EXPECT_EQ(dialogs.shown,
            (std::vector<ScriptedDialogs::Box>{Failure("Ошибка при открытии порта: устройство не найдено"),
                                               Failure("Неверное значение Vendor ID")}));
  EXPECT_EQ(BoxLookOf(BoxKind::Failure).caption, "ERROR");
}

// The last character is compared with the full stop, 0x2E. The digit '2' (0x32) lies above it and
// gets a stop, while ')' (0x29), ',' (0x2C) and the stop itself do not. Cyrillic has to count as
// above, so a comparison of bytes must not treat them as negative chars. An empty message has no
// last character and stays empty.
TEST(ExceptionBox, FullStopIsAppendedOnlyAfterACharacterAboveIt) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
      {"Value 42", "Value 42."},
      {"Готово", "Готово."},
      {"Ends with a stop.", "Ends with a stop."},
      {"Ends with a bracket)", "Ends with a bracket)"},
      {"Ends with a comma,", "Ends with a comma,"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExceptionText(c.message), c.shown) << c.message;
  EXPECT_EQ(BoxLookOf(BoxKind::Exception).caption, "Ulvenstack");
  EXPECT_EQ(BoxLookOf(BoxKind::Exception).icon, BoxIcon::Error);
}

// A library that fails by throwing, as a foreign backend might.
class ThrowingLibrary : public adapter::testing::FakeAdapterLibrary {
 public:
  // The open handler reaches this read after FT_Open has succeeded, so the exception arrives with
  // the adapter already open.
  FT_STATUS FT_EE_Read(FT_HANDLE, FT_PROGRAM_DATA*) override { throw std::runtime_error("EEPROM gone"); }
};

TEST(ExceptionBox, AnExceptionEndsTheHandlerInTheBoxAndTheProgramGoesOn) {
  ThrowingLibrary lib;
  lib.descriptions = {"A"};
  lib.userArea = {'Q', 0};
  MemoryFormView form;
  ScriptedDialogs boxes;
  Configurator conf(lib, form, boxes);
  conf.OnCreate();
  // The handler has to catch the exception itself; nothing between it and the caller would turn it
  // into a box.
  EXPECT_NO_THROW(conf.N11Click());
  const std::vector<ScriptedDialogs::Box> expected = {{BoxKind::Exception, "EEPROM gone."}};
  EXPECT_EQ(boxes.shown, expected);
  // The open itself happened; the handler ended at the failing read.
  EXPECT_NE(conf.State().hPort, nullptr);
  // The memo is still empty because the handler ended before it got to show the User Area. The
  // next click reads that area through the handle that stayed open, and 'Q' followed by zero gives
  // "Q".
  EXPECT_EQ(form.GetText("Memo1"), "");
  conf.N6Click();
  EXPECT_EQ(form.GetText("Memo1"), "Q");
}

TEST(Cp1251, CyrillicAndPunctuationMapToTheirBytesAndBack) {
  const auto bytes = Utf8ToCp1251("Адрес Ёё №1 — €");
  ASSERT_TRUE(bytes);
  // The literal is split after \xB9 because a hex escape takes in every hex digit behind it:
  // "\xB91" would be read as one escape, not as the byte B9 and the digit 1.
  EXPECT_EQ(*bytes,
            "\xC0\xE4\xF0\xE5\xF1 \xA8\xB8 \xB9"
            "1 \x97 \x88");
  EXPECT_EQ(Cp1251ToUtf8(*bytes), "Адрес Ёё №1 — €");
}

// This includes the zero byte, which std::string carries like any other, and 0x98, which
// Windows-1251 leaves unassigned. The codec still needs a reversible mapping for it, or User Area
// bytes would change on their way through the memo.
TEST(Cp1251, EveryByteValueSurvivesARoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const auto back = Utf8ToCp1251(Cp1251ToUtf8(all));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, all);
}

TEST(Cp1251, CharactersTheCodePageCannotHoldAndBrokenUtf8AreRefused) {
  // The last three texts are malformed: a lead byte with nothing behind it, an overlong form of
  // zero, and 0xFF, which does not occur in UTF-8. The first three are valid but have no
  // Windows-1251 byte.
  for (const char* text : {"日本", "Ω", "😀", "\xD0", "\xC0\x80", "abc\xFF"}) {
    EXPECT_FALSE(Utf8ToCp1251(text)) << text;
    EXPECT_FALSE(FitsCp1251(text)) << text;
  }
  // Ж, 1, CR and LF make four bytes here, against five in UTF-8.
  EXPECT_EQ(Cp1251Length("Ж1\r\n"), 4u);
}

TEST_F(ConfiguratorTest, StartUpDisablesPortItemsAndChannelControlsAndSearchesOnce) {
  library.descriptions = {"A", "B"};
  configurator.OnCreate();
  for (auto item : form_names::kPortMenuItems) EXPECT_FALSE(view.GetMenuItemEnabled(item)) << item;
  for (auto control : form_names::kChannelControls) EXPECT_FALSE(view.GetEnabled(control)) << control;
  EXPECT_EQ(CallsStartingWith("FT_ListDevices"), std::vector<std::string>{"FT_ListDevices 0x20000002"});
  // The list passed to FT_ListDevices holds pointers to the name buffers in the same state, and
  // the null in slot 4, behind the four names, ends it.
  EXPECT_EQ(state().DeviceNameList[0], state().DeviceNames[0].data());
  EXPECT_EQ(state().DeviceNameList[4], nullptr);
  EXPECT_EQ(state().ProgramData.MaxPower, 90);
  // The FTDI library checks the signature fields of this structure, so they must be filled in
  // before the first EEPROM call.
  EXPECT_EQ(state().ProgramData.Signature2, 0xFFFFFFFFu);
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST(LibraryVersion, OnlyWindowsVersionsBelowTheMinimumAreTooOld) {
  const struct {
    DWORD version;
    bool tooOldOnWindows;
  } cases[] = {
      {0x00020103, false},
      {0x00020104, false},
      {0x00020200, false},
      {0x00030005, false},
      {0x00020102, true},
      {0x00020009, true},
      {0x00010909, true},
      // The Linux library's own numbering: below 2.1.3 as a number, and not too old there.
      {0x00010404, true},
      {0x00010402, true},
  };
  // The same number is judged twice: 0x00010404 is too old under Windows numbering and accepted
  // without it. With the flag false no version may be refused.
  for (const auto& c : cases) {
    EXPECT_EQ(LibraryVersionTooOld(c.version, true), c.tooOldOnWindows) << std::hex << c.version;
    EXPECT_FALSE(LibraryVersionTooOld(c.version, false)) << std::hex << c.version;
  }
}

TEST_F(ConfiguratorTest, AnOldLibraryDrawsOneWarningAheadOfTheSearch) {
  const std::optional<DWORD> versions[] = {std::nullopt, 0x00020103, 0x00030005, 0x00020102, 0x00010404};
  for (const auto& version : versions) {
    // Each version gets its own library, form and boxes, so that neither a warning nor a recorded
    // call carries over from the previous round.
    adapter::testing::FakeAdapterLibrary lib;
    lib.libraryVersion = version;
    MemoryFormView form;
    ScriptedDialogs boxes;
    Configurator conf(lib, form, boxes);
    conf.OnCreate();
    std::vector<ScriptedDialogs::Box> expected;
    // The expectation follows the platform the test is built for: 0x00020102 draws a warning only
    // under Windows numbering, and a library that reports no version draws none.
    if (version && LibraryVersionTooOld(*version, kWindowsLibraryNumbering)) {
      expected.push_back(
          Failure("Устаревшая версия библиотеки \"FTD2XX.dll\". Возможна некорректная работы программы"));
    }
    EXPECT_EQ(boxes.shown, expected) << std::hex << version.value_or(0);
    EXPECT_EQ(lib.Calls().size(), 1u);  // the search still ran
  }
}

// Without an open there is no handle to give to FT_Close, so the close handler has to check for
// one first.
TEST_F(ConfiguratorTest, CloseWithoutAnOpenAdapterMakesNoCall) {
  StartWith({"A"});
  configurator.OnClose();
  EXPECT_TRUE(library.Calls().empty());
}

TEST_F(ConfiguratorTest, CloseReleasesTheOpenAdapter) {
  OpenFirst(FT_DEVICE_BM, SampleDescriptor());
  configurator.OnClose();
  EXPECT_EQ(library.Calls(), std::vector<std::string>{"FT_Close"});
  // The null handle marks the adapter as closed; a stale one could be used or closed again by a
  // later handler.
  EXPECT_EQ(state().hPort, nullptr);
}

}  // namespace
}  // namespace configurator::testing
