// The descriptor editor: showing a read record, the checks, the write, the channel modes, the erase and
// the Vendor ID unlock.
#include <gtest/gtest.h>

#include <map>

#include "configurator_fixture.h"

namespace configurator::testing {
namespace {

// Calls the configurator's click handlers directly against a fake adapter library, an in-memory
// form and scripted dialogs, then compares the controls, the boxes and the record that reached the
// library. A typical test opens an adapter of a chosen type, which already reads the record into
// the form, edits some controls and clicks again. The chip type decides which copy of a doubled
// field is shown and collected, so the sample record holds different values in the two copies.
// Failures and answers are queued before the click that consumes them, and after the opening when
// the opening's own read has to succeed.
const std::string kVidQuestion =
    "VID не совпадает со стандартным значением 0403.\nОставить выбранное значение VID?";
const std::string kWritten = "Данные успешно занесены в EEPROM";
const std::string kNotWritten = "Данные не были записаны в EERPOM";

class DescriptorTest : public ConfiguratorTest {};

// SerNumEnable is 1 and USBVersion 0x0200 in the sample, while SerNumEnable5 is 0 and USBVersion5
// 0x0110. Showing the wrong copy would therefore flip CheckBox3 and move ComboBox8 to item 0.
TEST_F(DescriptorTest, BmShowsThePlainCopiesAndDisablesTheChannels) {
  OpenFirst(FT_DEVICE_BM, SampleDescriptor());
  EXPECT_EQ(view.GetText("Edit1"), "0403");
  EXPECT_EQ(view.GetText("Edit2"), "6010");
  EXPECT_EQ(view.GetText("Edit3"), "FTDI");
  EXPECT_EQ(view.GetText("Edit4"), "FT");
  EXPECT_EQ(view.GetText("Edit5"), "Quorin7Box");
  EXPECT_EQ(view.GetText("Edit6"), "FT000001");
  EXPECT_EQ(view.GetText("Edit7"), "100");
  // ComboBox1, ComboBox2 and ComboBox3 stand for PnP, SelfPowered and RemoteWakeup, and the item
  // index is the field's value itself.
  EXPECT_EQ(view.GetItemIndex("ComboBox1"), 1);
  EXPECT_EQ(view.GetItemIndex("ComboBox2"), 0);
  EXPECT_EQ(view.GetItemIndex("ComboBox3"), 1);
  EXPECT_TRUE(view.GetChecked("CheckBox3"));      // SerNumEnable
  EXPECT_EQ(view.GetItemIndex("ComboBox8"), 1);   // USBVersion 0x0200
  EXPECT_EQ(view.GetItemIndex("ComboBox6"), -1);  // channel fields not shown
  EXPECT_FALSE(view.GetChecked("CheckBox1"));
  for (auto control : form_names::kChannelControls) EXPECT_FALSE(view.GetEnabled(control)) << control;
  EXPECT_EQ(view.GetText("Label19"), "Содержание User Area. Размер UA: 0 байт");
  EXPECT_EQ(state().ProgramData.Manufacturer, nullptr);  // the read's buffers are gone
}

TEST_F(DescriptorTest, Ft2232cShowsTheChannelsAndTheFt2232cCopies) {
  // The size has to be set before the opening, because the opening already queries it and fills
  // Label19.
  library.userArea.assign(20, 0);
  OpenFirst(FT_DEVICE_2232C, SampleDescriptor());
  for (auto control : form_names::kChannelControls) EXPECT_TRUE(view.GetEnabled(control)) << control;
  EXPECT_TRUE(view.GetChecked("CheckBox1"));
  EXPECT_FALSE(view.GetChecked("CheckBox2"));
  // Channel A holds IFAIsFifo 0 and IFAIsFifoTar 1, which decodes to item 2.
  EXPECT_EQ(view.GetItemIndex("ComboBox6"), 2);  // CPU FIFO
  EXPECT_EQ(view.GetItemIndex("ComboBox7"), 3);  // Fast Serial
  EXPECT_EQ(view.GetItemIndex("ComboBox4"), 1);
  EXPECT_EQ(view.GetItemIndex("ComboBox5"), 0);
  EXPECT_FALSE(view.GetChecked("CheckBox3"));    // SerNumEnable5
  EXPECT_EQ(view.GetItemIndex("ComboBox8"), 0);  // USBVersion5 0x0110
  EXPECT_EQ(view.GetText("Label19"), "Содержание User Area. Размер UA: 20 байт");
}

TEST_F(DescriptorTest, OtherTypesLeaveSerialNumberEnableAndUsbVersionAlone) {
  for (FT_DEVICE type : {FT_DEVICE_AM, FT_DEVICE_100AX, FT_DEVICE_UNKNOWN}) {
    OpenFirst(type, SampleDescriptor());
    // The opening has already filled the form, so both controls are put into a known state and the
    // record is read again. The sample's plain copies would check the box and select item 1, and
    // its FT2232C version copy would select item 0, so an untouched -1 rules out both.
    view.SetChecked("CheckBox3", false);
    view.SetItemIndex("ComboBox8", -1);
    configurator.N1Click();
    EXPECT_FALSE(view.GetChecked("CheckBox3")) << type;
    EXPECT_EQ(view.GetItemIndex("ComboBox8"), -1) << type;
    EXPECT_FALSE(view.GetEnabled("ComboBox6")) << type;
  }
}

// The newer chips: named as themselves, their serial-number flag shown from and written to their own
// record block, in their record version, with the rest of the block sent as read; no channels, no USB
// version.
TEST_F(DescriptorTest, NewerChipsShowAndWriteTheirOwnSerialNumberFlagAndKeepTheirBlock) {
  // Pointers to members let one loop body check a different field of the record for each chip.
  const struct {
    FT_DEVICE type;
    UCHAR FT_PROGRAM_DATA::*flag;
    DWORD version;
    UCHAR FT_PROGRAM_DATA::*other;  // another field of the chip's block, set by another tool
  } cases[] = {{FT_DEVICE_232R, &FT_PROGRAM_DATA::SerNumEnableR, 2, &FT_PROGRAM_DATA::Cbus0},
               {FT_DEVICE_2232H, &FT_PROGRAM_DATA::SerNumEnable7, 3, &FT_PROGRAM_DATA::PowerSaveEnable},
               {FT_DEVICE_4232H, &FT_PROGRAM_DATA::SerNumEnable8, 4, &FT_PROGRAM_DATA::DIsVCP8},
               {FT_DEVICE_232H, &FT_PROGRAM_DATA::SerNumEnableH, 5, &FT_PROGRAM_DATA::Cbus9H}};
  for (const auto& c : cases) {
    auto d = SampleDescriptor();
    // With the plain and the FT2232C flags at 0, a checked CheckBox3 cannot have come from either
    // of them.
    d.record.SerNumEnable = 0;
    d.record.SerNumEnable5 = 0;
    d.record.*c.flag = 1;
    // The 3 is a marker: it comes back in the programmed record only if the write starts from the
    // record as read.
    d.record.*c.other = 3;
    OpenFirst(c.type, d);
    view.SetItemIndex("ComboBox8", -1);
    configurator.N1Click();
    EXPECT_TRUE(view.GetChecked("CheckBox3")) << c.type;
    EXPECT_EQ(view.GetItemIndex("ComboBox8"), -1) << c.type;
    for (auto control : form_names::kChannelControls) EXPECT_FALSE(view.GetEnabled(control)) << control;

    // The flag was read as 1, so a 0 in the programmed record must have come from the form.
    view.SetChecked("CheckBox3", false);
    configurator.N2Click();
    // The optional is dereferenced next, so a missing record has to end the test here.
    ASSERT_TRUE(library.programmed) << c.type;
    const FT_PROGRAM_DATA& r = library.programmed->record;
    EXPECT_EQ(r.Version, c.version) << c.type;
    EXPECT_EQ(r.*c.flag, 0) << c.type;
    EXPECT_EQ(r.*c.other, 3) << c.type;
  }
}

TEST_F(DescriptorTest, MaxPowerIsShownAsASigned16BitNumberAndTextsThroughTheCodePage) {
  auto d = SampleDescriptor();
  // All sixteen bits set read as -1 in a signed 16-bit number; the write turns "-1" back into
  // 0xFFFF.
  d.record.MaxPower = 0xFFFF;
  d.manufacturer = "\xCE\xCE\xCE \xC0\xE4\xE0\xEF\xF2\xE5\xF0";  // "ООО Адаптер" in Windows-1251
  OpenFirst(FT_DEVICE_BM, d);
  EXPECT_EQ(view.GetText("Edit7"), "-1");
  EXPECT_EQ(view.GetText("Edit3"), "ООО Адаптер");
}

TEST_F(DescriptorTest, AFailedReadReportsAndLeavesTheControls) {
  OpenFirst(FT_DEVICE_BM, SampleDescriptor());
  view.SetText("Edit3", "typed");
  // Armed after the opening, so it hits the read made by N1Click and not the one that filled the
  // form.
  library.FailNext("FT_EE_Read", FT_EEPROM_READ_FAILED);
  configurator.N1Click();
  EXPECT_EQ(view.GetText("Edit3"), "typed");
  EXPECT_EQ(dialogs.shown,
            std::vector<ScriptedDialogs::Box>{Failure("Ошибка при чтении из EEPROM: ошибка чтения EEPROM")});
  // A failed read ends the handler: no size query follows it. The calls made by the opening are
  // not in this list.
  EXPECT_EQ(library.Calls(), std::vector<std::string>{"FT_EE_Read 1"});
}

TEST_F(DescriptorTest, AFailedSizeQueryIsReportedAndTheRestIsShown) {
  OpenFirst(FT_DEVICE_2232C, SampleDescriptor());
  // Emptied so that the sample text can only return through the second read, which shows that a
  // failed size query does not stop the refresh.
  view.SetText("Edit5", "");
  library.FailNext("FT_EE_UASize", FT_INVALID_HANDLE);
  configurator.N1Click();
  EXPECT_EQ(dialogs.shown,
            std::vector<ScriptedDialogs::Box>{Failure("Ошибка при чтении размера UA: invalid handle")});
  EXPECT_EQ(view.GetText("Edit5"), "Quorin7Box");
  EXPECT_EQ(view.GetText("Label19"), "Содержание User Area. Размер UA: 0 байт");
  EXPECT_EQ(view.GetItemIndex("ComboBox7"), 3);
}

// The first flag equal to 1 decides, in the order fifo, fifoTar, fastSer, giving items 1, 2 and 3.
// All zeros give item 0 without a box. If no flag is 1 but some flag is not 0, the result is item
// 0 with an error box. So 2,1,0 passes over the 2 and gives item 2, while 2,0,0 is an error.
TEST_F(DescriptorTest, DecodeChannelModeTestsTheFlagsInOrder) {
  const struct {
    UCHAR fifo, fifoTar, fastSer;
    int item;
    bool error;
  } cases[] = {
      {0, 0, 0, 0, false}, {1, 0, 0, 1, false}, {0, 1, 0, 2, false},   {0, 0, 1, 3, false},
      {1, 1, 1, 1, false}, {0, 1, 1, 2, false}, {2, 1, 0, 2, false},   {2, 0, 1, 3, false},
      {2, 0, 0, 0, true},  {0, 2, 2, 0, true},  {0, 0, 0xFF, 0, true},
  };
  for (const auto& c : cases) {
    // Channel 7 stands for the rule that a number other than 0 selects channel B.
    for (int channel : {0, 1, 7}) {
      FT_PROGRAM_DATA record{};
      // The other channel holds an inconsistent mode, which must not be looked at.
      (channel == 0 ? record.IFBIsFifo : record.IFAIsFifo) = 2;
      // The comma operator makes the three assignments one statement.
      if (channel == 0) {
        record.IFAIsFifo = c.fifo, record.IFAIsFifoTar = c.fifoTar, record.IFAIsFastSer = c.fastSer;
      } else {
        record.IFBIsFifo = c.fifo, record.IFBIsFifoTar = c.fifoTar, record.IFBIsFastSer = c.fastSer;
      }
      // The dialogs are shared by all rounds of both loops, so the boxes of the previous round
      // must go first.
      dialogs.shown.clear();
      // The flags are cast to int for the failure message because a UCHAR would print as a
      // character.
      EXPECT_EQ(configurator.DecodeChannelMode(record, channel), c.item)
          << int(c.fifo) << int(c.fifoTar) << int(c.fastSer) << " channel " << channel;
      std::vector<ScriptedDialogs::Box> expected;
      if (c.error) expected.push_back(Failure("Ошибка при опредеолении режима работы микросхемы"));
      EXPECT_EQ(dialogs.shown, expected);
    }
  }
}

TEST_F(DescriptorTest, AnInconsistentChannelShowsTheErrorOnceAndIsWrittenAs232Uart) {
  auto d = SampleDescriptor();
  d.record.IFAIsFifo = 2;
  // The sample has 1 here, and 2,1,0 would still decode as item 2. Clearing it leaves 2,0,0, which
  // matches no mode.
  d.record.IFAIsFifoTar = 0;
  library.deviceType = FT_DEVICE_2232C;
  library.descriptor = d;
  StartWith({"A"});
  // The adapter is opened step by step here, so that the boxes raised by the opening's own read
  // can be compared.
  configurator.N11Click();
  EXPECT_EQ(dialogs.shown,
            std::vector<ScriptedDialogs::Box>{Failure("Ошибка при опредеолении режима работы микросхемы")});
  EXPECT_EQ(view.GetItemIndex("ComboBox6"), 0);
  // The list stands at item 0 after the error, so the write collects 0,0,0 and the inconsistent 2
  // does not go back to the EEPROM.
  configurator.N2Click();
  ASSERT_TRUE(library.programmed);
  EXPECT_EQ(library.programmed->record.IFAIsFifo, 0);
  EXPECT_EQ(library.programmed->record.IFAIsFifoTar, 0);
  EXPECT_EQ(library.programmed->record.IFAIsFastSer, 0);
}

// Digits are added up from the right, and a character that is no digit in the radix returns -1
// with the sum so far left in the value. "G1" therefore gives 1, "1G" gives 0 and "4-3" gives 3.
// Empty text counts as success with 0. Overflow is not an error: the sum wraps modulo 2^32.
TEST(ParseRadix, ConvertsDigitsAndStopsAtTheFirstNonDigitFromTheRight) {
  // The byte 0xC0 and the digit after it are separate literals because a hex escape would take the
  // digit in as well.
  const struct {
    const char* text;
    int radix;
    int result;
    std::uint32_t value;
  } cases[] = {
      {"", 16, 0, 0},
      {"0403", 16, 0, 0x0403},
      {"04A3", 16, 0, 0x04A3},
      {"ffFF", 16, 0, 0xFFFF},
      {"Zz", 36, 0, 35 * 36 + 35},
      {"129", 10, 0, 129},
      {"1G", 16, -1, 0},
      {"G1", 16, -1, 1},
      {"4-3", 16, -1, 3},
      {"19", 8, -1, 0},
      {" 1", 10, -1, 1},
      {"\xC0"
       "1",
       16, -1, 1},
      {"10000000000", 16, 0, 0},  // 16^10 wraps to 0 modulo 2^32
  };
  for (const auto& c : cases) {
    // A preset that no row expects shows that the value is written in all cases, including empty
    // and invalid text.
    std::uint32_t value = 12345;
    EXPECT_EQ(Configurator::ParseRadix(c.text, c.radix, value), c.result) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// One row per rule of the checks and the write: what the form holds, the answers to the questions, the
// boxes expected, and whether the record reaches the EEPROM.
struct WriteCase {
  // Printed with a failed check to tell which row broke.
  const char* name;
  // Only the controls that differ from the sample; the others keep what the opening put there.
  std::map<std::string, std::string> texts;
  // Queued in this order before the click; rows without a question leave it empty.
  std::vector<bool> answers;
  // Compared as a whole, so an extra box, a missing one or a different order fails the row.
  std::vector<ScriptedDialogs::Box> boxes;
  bool programs;
};

// Several rows break two rules at once to pin down which comes first. The Vendor ID question comes
// before its format check, the Product ID before the empty fields, and the conversion of the
// current before the length limits. A failed check stops the write with one box, while a text that
// cannot be put into the record adds the "not written" box.
TEST_F(DescriptorTest, ChecksAndWriteFollowTheirOrder) {
  // These are exactly at the limits of 32, 16 and 64, so one appended "x" makes a text too long by
  // one character.
  const std::string s32(32, 'M'), s16(16, 'S'), s64(64, 'D');
  // The letter takes two bytes in UTF-8, so the text is 128 bytes long on the form but 64 in
  // Windows-1251. The row that uses it passes only if the limit applies to the converted text.
  // Being more than one char, the letter cannot be repeated with the string's fill constructor.
  const std::string cyr64 = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "Ж";
    return s;
  }();
  const WriteCase cases[] = {
      {"valid", {}, {}, {Done(kWritten)}, true},
      {"other VID, No", {{"Edit1", "0404"}}, {false}, {Risk(kVidQuestion)}, false},
      {"other VID, Yes", {{"Edit1", "0404"}}, {true}, {Risk(kVidQuestion), Done(kWritten)}, true},
      {"empty VID",
       {{"Edit1", ""}},
       {true},
       {Risk(kVidQuestion), Failure("Неверное значение Vendor ID")},
       false},
      {"lower-case VID",
       {{"Edit1", "04a3"}},
       {true},
       {Risk(kVidQuestion), Failure("Неверное значение Vendor ID")},
       false},
      {"short VID",
       {{"Edit1", "403"}},
       {true},
       {Risk(kVidQuestion), Failure("Неверное значение Vendor ID")},
       false},
      {"long VID",
       {{"Edit1", "04030"}},
       {true},
       {Risk(kVidQuestion), Failure("Неверное значение Vendor ID")},
       false},
      {"Cyrillic VID",
       {{"Edit1", "04А3"}},
       {true},
       {Risk(kVidQuestion), Failure("Неверное значение Vendor ID")},
       false},
      {"bad PID", {{"Edit2", "60x0"}, {"Edit3", ""}}, {}, {Failure("Неверное значение Product ID")}, false},
      {"short PID", {{"Edit2", "601"}}, {}, {Failure("Неверное значение Product ID")}, false},
      {"no manufacturer",
       {{"Edit3", ""}, {"Edit4", ""}},
       {},
       {Failure("Поле \"Производитель\" должно быть заполнено")},
       false},
      {"no manufacturer id",
       {{"Edit4", ""}},
       {},
       {Failure("Поле \"Код производителя\" должно быть заполнено")},
       false},
      {"no description",
       {{"Edit5", ""}},
       {},
       {Failure("Поле \"Описание устройства\" должно быть заполнено")},
       false},
      {"no serial", {{"Edit6", ""}}, {}, {Failure("Поле \"Серийный номер\" должно быть заполнено")}, false},
      {"no current",
       {{"Edit7", ""}},
       {},
       {Failure("Поле \"Макс. потребляемый ток\" должно быть заполнено")},
       false},
      {"current not a number",
       {{"Edit7", "abc"}, {"Edit3", s32 + "x"}},
       {},
       {{BoxKind::Exception, "'abc' is not a valid integer value."}},
       false},
      {"current with a fraction",
       {{"Edit7", "1.5"}},
       {},
       {{BoxKind::Exception, "'1.5' is not a valid integer value."}},
       false},
      {"current too large",
       {{"Edit7", "99999999999"}},
       {},
       {{BoxKind::Exception, "'99999999999' is not a valid integer value."}},
       false},
      {"texts at their limits",
       {{"Edit3", s32}, {"Edit4", s16}, {"Edit5", cyr64}, {"Edit6", s16}},
       {},
       {Done(kWritten)},
       true},
      {"manufacturer too long",
       {{"Edit3", s32 + "x"}},
       {},
       {Failure("Слишком большой размер названия производителя"), Failure(kNotWritten)},
       false},
      {"manufacturer id too long",
       {{"Edit4", s16 + "x"}},
       {},
       {Failure("Слишком большой размер строки с кодом производителя"), Failure(kNotWritten)},
       false},
      {"description too long",
       {{"Edit5", s64 + "x"}, {"Edit6", s16 + "x"}},
       {},
       {Failure("Слишком большое описание устройства"), Failure(kNotWritten)},
       false},
      {"serial too long",
       {{"Edit6", s16 + "x"}},
       {},
       {Failure("Слишком большой размер строки с серийным номером"), Failure(kNotWritten)},
       false},
      {"character outside the code page",
       {{"Edit5", "日本"}},
       {},
       {Failure("Поле \"Описание устройства\" содержит символ, которого нет в кодовой странице Windows-1251"),
        Failure(kNotWritten)},
       false},
  };
  for (const auto& c : cases) {
    OpenFirst(FT_DEVICE_BM, SampleDescriptor());
    // Without the reset, a record left by an earlier row could satisfy the has_value check for a
    // row that must not write.
    library.programmed.reset();
    // Set after the opening, which would otherwise overwrite them with the sample.
    for (const auto& [control, text] : c.texts) view.SetText(control, text);
    for (bool answer : c.answers) dialogs.AnswerNext(answer);
    configurator.N2Click();
    EXPECT_EQ(dialogs.shown, c.boxes) << c.name;
    EXPECT_EQ(library.programmed.has_value(), c.programs) << c.name;
    // The record points to text buffers only while a read or write runs; the pointer has to be
    // null again however the write ended.
    EXPECT_EQ(state().ProgramData.Manufacturer, nullptr) << c.name;
    // Only the row with the texts at their limits both programs and sets Edit3, so the stored
    // bytes are compared for that row alone.
    if (c.programs && c.texts.count("Edit3")) {
      EXPECT_EQ(library.programmed->manufacturer, s32);
      EXPECT_EQ(library.programmed->manufacturerId, s16);
      EXPECT_EQ(library.programmed->description, std::string(64, '\xC6'));  // Ж in Windows-1251
      EXPECT_EQ(library.programmed->serialNumber, s16);
    }
  }
}

TEST_F(DescriptorTest, WriteConvertsIdsCurrentAndListsIntoTheRecord) {
  // The current keeps its low 16 bits: 70000 becomes 4464 and "-1" becomes 0xFFFF. A list without
  // a selection gives -1, which is 0xFFFF in the 16-bit PnP field.
  const struct {
    const char* vid;
    const char* current;
    int pnp;
    WORD vendorId, maxPower, pnpField;
  } cases[] = {
      {"0403", "90", 1, 0x0403, 90, 1},
      {"04A3", "-1", 0, 0x04A3, 0xFFFF, 0},
      {"FFFF", "+70", -1, 0xFFFF, 70, 0xFFFF},
      {"0403", "70000", 1, 0x0403, 70000 & 0xFFFF, 1},
  };
  for (const auto& c : cases) {
    OpenFirst(FT_DEVICE_BM, SampleDescriptor());
    view.SetText("Edit1", c.vid);
    view.SetText("Edit2", "6001");
    view.SetText("Edit7", c.current);
    view.SetItemIndex("ComboBox1", c.pnp);
    // ComboBox2 and ComboBox3 get the opposite of the sample's 0 and 1, so the record shows that
    // they were collected.
    view.SetItemIndex("ComboBox2", 1);
    view.SetItemIndex("ComboBox3", 0);
    // No answer is queued although two rows have a Vendor ID other than 0403, so these rows rely
    // on the scripted dialogs answering Yes by default.
    configurator.N2Click();
    ASSERT_TRUE(library.programmed) << c.vid;
    const auto& r = library.programmed->record;
    EXPECT_EQ(r.VendorId, c.vendorId);
    EXPECT_EQ(r.ProductId, 0x6001);
    EXPECT_EQ(r.MaxPower, c.maxPower) << c.current;
    EXPECT_EQ(r.PnP, c.pnpField);
    EXPECT_EQ(r.SelfPowered, 1);
    EXPECT_EQ(r.RemoteWakeup, 0);
    EXPECT_EQ(r.Signature1, 0u);
    EXPECT_EQ(r.Signature2, 0xFFFFFFFFu);
    // A BM takes record version 1; the newer chips above take 2 to 5.
    EXPECT_EQ(r.Version, 1u);
  }
}

TEST_F(DescriptorTest, BmWriteCollectsThePlainCopiesAndSendsTheFt2232cFieldsAsRead) {
  OpenFirst(FT_DEVICE_BM, SampleDescriptor());
  // The sample has 1 and 0x0200 in the plain copies, so 0 and 0x0110 below can only come from the
  // form.
  view.SetChecked("CheckBox3", false);
  view.SetItemIndex("ComboBox8", 0);
  view.SetItemIndex("ComboBox6", 1);  // disabled on a BM; must not be collected
  view.SetChecked("CheckBox2", true);
  configurator.N2Click();
  ASSERT_TRUE(library.programmed);
  const auto& r = library.programmed->record;
  EXPECT_EQ(r.SerNumEnable, 0);
  EXPECT_EQ(r.USBVersion, 0x0110);
  EXPECT_EQ(r.SerNumEnable5, 0);
  EXPECT_EQ(r.USBVersion5, 0x0110);
  // Item 1 of ComboBox6 would have been written as 1,0,0; the 0,1,0 of the sample shows that the
  // list was ignored.
  EXPECT_EQ(r.IFAIsFifo, 0);
  EXPECT_EQ(r.IFAIsFifoTar, 1);
  EXPECT_EQ(r.AIsHighCurrent, 1);
  EXPECT_EQ(r.BIsHighCurrent, 0);
  EXPECT_EQ(r.AIsVCP, 1);
  EXPECT_EQ(library.programmed->description, "Quorin7Box");
}

TEST_F(DescriptorTest, Ft2232cWriteCollectsTheChannelsAndSendsThePlainCopiesAsRead) {
  OpenFirst(FT_DEVICE_2232C, SampleDescriptor());
  // Each channel control gets a value other than the one read, so a field that is not collected
  // shows up below as its old value.
  view.SetItemIndex("ComboBox6", 1);
  view.SetItemIndex("ComboBox7", 0);
  view.SetChecked("CheckBox1", false);
  view.SetChecked("CheckBox2", true);
  view.SetItemIndex("ComboBox4", 0);
  view.SetItemIndex("ComboBox5", 1);
  view.SetChecked("CheckBox3", true);
  // Without a selection the version becomes 0x0200 and not the 0x0110 that was read.
  view.SetItemIndex("ComboBox8", -1);
  configurator.N2Click();
  ASSERT_TRUE(library.programmed);
  const auto& r = library.programmed->record;
  EXPECT_EQ(std::make_tuple(r.IFAIsFifo, r.IFAIsFifoTar, r.IFAIsFastSer), std::make_tuple(1, 0, 0));
  // Item 0 clears all three flags, which also removes the Fast Serial mode the channel was read
  // with.
  EXPECT_EQ(std::make_tuple(r.IFBIsFifo, r.IFBIsFifoTar, r.IFBIsFastSer), std::make_tuple(0, 0, 0));
  EXPECT_EQ(r.AIsHighCurrent, 0);
  EXPECT_EQ(r.BIsHighCurrent, 1);
  EXPECT_EQ(r.AIsVCP, 0);
  EXPECT_EQ(r.BIsVCP, 1);
  EXPECT_EQ(r.SerNumEnable5, 1);
  EXPECT_EQ(r.USBVersion5, 0x0200);  // no selection
  EXPECT_EQ(r.SerNumEnable, 1);      // as read
  EXPECT_EQ(r.USBVersion, 0x0200);   // as read
}

// An empty selection acts differently by field. A mode list at -1 changes none of its flags, so
// channel A stays at 0,1,0, while a driver list's -1 is stored as it is and becomes 0xFF in the
// 8-bit field.
TEST_F(DescriptorTest, Ft2232cChannelListsWithoutSelectionKeepTheirFlagsAndDriversBecomeAllBits) {
  OpenFirst(FT_DEVICE_2232C, SampleDescriptor());
  view.SetItemIndex("ComboBox6", -1);
  view.SetItemIndex("ComboBox4", -1);
  configurator.N2Click();
  ASSERT_TRUE(library.programmed);
  const auto& r = library.programmed->record;
  EXPECT_EQ(std::make_tuple(r.IFAIsFifo, r.IFAIsFifoTar, r.IFAIsFastSer), std::make_tuple(0, 1, 0));
  EXPECT_EQ(r.AIsVCP, 0xFF);
}

TEST_F(DescriptorTest, OtherTypesWriteNeitherGroupFromTheForm) {
  OpenFirst(FT_DEVICE_100AX, SampleDescriptor());
  view.SetChecked("CheckBox3", false);
  view.SetItemIndex("ComboBox8", 0);
  // Item 3 would set IFAIsFastSer if this type collected its channels.
  view.SetItemIndex("ComboBox6", 3);
  configurator.N2Click();
  ASSERT_TRUE(library.programmed);
  const auto& r = library.programmed->record;
  EXPECT_EQ(r.SerNumEnable, 1);
  EXPECT_EQ(r.USBVersion, 0x0200);
  EXPECT_EQ(r.SerNumEnable5, 0);
  EXPECT_EQ(r.USBVersion5, 0x0110);
  EXPECT_EQ(r.IFAIsFastSer, 0);
}

TEST_F(DescriptorTest, AFailedProgramIsReported) {
  OpenFirst(FT_DEVICE_BM, SampleDescriptor());
  library.FailNext("FT_EE_Program", FT_EEPROM_WRITE_FAILED);
  configurator.N2Click();
  // The library's error is the only box: neither the success text nor the "not written" text
  // follows it.
  EXPECT_EQ(dialogs.shown, std::vector<ScriptedDialogs::Box>{
                               Failure("Ошибка при программировании EEPROM: ошибка записи EEPROM")});
}

TEST_F(DescriptorTest, EraseAsksFirstAndDoesNothingWithoutAnAdapter) {
  // The adapter is listed but not opened, so there must be no question either.
  StartWith({"A"});
  configurator.N12Click();
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_TRUE(library.Calls().empty());

  const std::string question = "Вы уверены, что хотите стереть всю информацию из EEPROM?";
  const struct {
    bool yes;
    // Empty when the erase succeeds or is not reached.
    std::optional<FT_STATUS> failure;
    std::vector<ScriptedDialogs::Box> boxes;
    std::vector<std::string> calls;
  } cases[] = {
      {false, {}, {Risk(question)}, {}},
      {true, {}, {Risk(question), Done("EEPROM успешно очищена")}, {"FT_EraseEE"}},
      {true,
       FT_EEPROM_ERASE_FAILED,
       {Risk(question), Failure("Ошибка при стирании EEPROM: ошибка очистки EEPROM")},
       {"FT_EraseEE"}},
  };
  for (const auto& c : cases) {
    OpenFirst(FT_DEVICE_BM, SampleDescriptor());
    view.SetText("Edit3", "kept");
    dialogs.AnswerNext(c.yes);
    if (c.failure) library.FailNext("FT_EraseEE", *c.failure);
    configurator.N12Click();
    EXPECT_EQ(dialogs.shown, c.boxes);
    // Even a successful erase is not followed by a read, which is why the form keeps its text
    // below.
    EXPECT_EQ(library.Calls(), c.calls);
    EXPECT_EQ(view.GetText("Edit3"), "kept");
  }
}

TEST_F(DescriptorTest, VendorIdUnlocksOnlyAfterYesAndAsksOnlyWhileLocked) {
  StartWith({"A"});
  const auto question = Risk("Вы уверены, что хотите редактировать Vendor ID?");
  // The Vendor ID starts locked; otherwise the checks after No would prove nothing.
  ASSERT_TRUE(view.GetReadOnly("Edit1"));
  dialogs.AnswerNext(false);
  configurator.Edit1DblClick();
  EXPECT_TRUE(view.GetReadOnly("Edit1"));
  dialogs.AnswerNext(true);
  configurator.Edit1DblClick();
  EXPECT_FALSE(view.GetReadOnly("Edit1"));
  // The field is already unlocked, so this third double click adds no box to the two questions
  // below.
  configurator.Edit1DblClick();
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(dialogs.shown, (std::vector<ScriptedDialogs::Box>{question, question}));
  configurator.N10Click();  // stays editable across searches
  EXPECT_FALSE(view.GetReadOnly("Edit1"));
}

}  // namespace
}  // namespace configurator::testing
