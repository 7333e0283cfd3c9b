// The User Area editor: reading into the memo, writing the memo's bytes with zero bytes behind them,
// clearing.
#include <gtest/gtest.h>

#include "configurator_fixture.h"

namespace configurator::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The vector starts as all zeros and the text is copied over its front: "Quorin7Box" with size 16
// gives ten characters and six zeros. The size must be at least the length of the text, since the
// copy does not check it. Bytes are taken over unconverted, so Cyrillic areas are spelled out as
// byte lists instead.
Bytes BytesOf(std::string_view text, std::size_t size) {
  Bytes out(size, 0);
  std::copy(text.begin(), text.end(), out.begin());
  return out;
}

class UserAreaTest : public ConfiguratorTest {
 protected:
  // The area is put in place before the open, because opening an adapter already shows its User
  // Area. Tests call this once per case inside a loop and then expect only the calls and boxes of
  // that case.
  void OpenWithArea(Bytes area) {
    library.userArea = std::move(area);
    OpenFirst(FT_DEVICE_BM, SampleDescriptor());
  }
};

// The memo shows the bytes before the first zero, converted from Windows-1251, so 0xCF 0xF0
// becomes "Пр". An area without a zero ends at its size, which is why the reader cannot rely on a
// terminator. The label gives the size of the whole area, not the length of the text.
TEST_F(UserAreaTest, ReadShowsTheBytesUpToTheFirstZero) {
  const struct {
    const char* name;
    Bytes area;
    std::string memo;
  } cases[] = {
      {"signature", BytesOf("Quorin7Box", 16), "Quorin7Box"},
      {"first byte zero", Bytes{0, 'a', 'b', 'c'}, ""},
      {"text behind a zero", Bytes{'A', 'B', 0, 'C', 'D'}, "AB"},
      {"full area without zero", Bytes{'1', '2', '3', '4'}, "1234"},
      {"lines and Cyrillic", Bytes{'Q', '\r', '\n', 0xCF, 0xF0, 0}, "Q\r\nПр"},
      {"no area", Bytes{}, ""},
  };
  for (const auto& c : cases) {
    OpenWithArea(c.area);
    // The old text makes an empty result count: a handler that skipped the update for an empty
    // area would leave "old" in the memo.
    view.SetText("Memo1", "old");
    configurator.N6Click();
    EXPECT_EQ(view.GetText("Memo1"), c.memo) << c.name;
    EXPECT_EQ(view.GetText("Label19"),
              "Содержание User Area. Размер UA: " + std::to_string(c.area.size()) + " байт")
        << c.name;
    // The size is asked first and then passed on as the length to read, also when it is 0.
    EXPECT_EQ(library.Calls(),
              (std::vector<std::string>{"FT_EE_UASize", "FT_EE_UARead " + std::to_string(c.area.size())}))
        << c.name;
    EXPECT_TRUE(dialogs.shown.empty()) << c.name;
  }
}

TEST_F(UserAreaTest, FailedReadsReportAndGoOn) {
  OpenWithArea(BytesOf("Quorin7Box", 16));
  view.SetText("Memo1", "old");
  // FailNext makes the coming call of that name fail. The memo ends up empty, not with its old
  // text, so nobody takes stale text for the adapter's content.
  library.FailNext("FT_EE_UARead", FT_EEPROM_READ_FAILED);
  configurator.N6Click();
  EXPECT_EQ(view.GetText("Memo1"), "");
  EXPECT_EQ(dialogs.shown, std::vector<ScriptedDialogs::Box>{
                               Failure("Ошибка при чтении данных из UA: ошибка чтения EEPROM")});

  dialogs.shown.clear();
  // A failed size query counts as size 0. The handler reports it and carries on, so the label
  // shows 0 байт, and no second box follows.
  library.FailNext("FT_EE_UASize", FT_DEVICE_NOT_OPENED);
  configurator.N6Click();
  EXPECT_EQ(dialogs.shown, std::vector<ScriptedDialogs::Box>{
                               Failure("Ошибка при чтении размера UA: устройство не открыто")});
  EXPECT_EQ(view.GetText("Label19"), "Содержание User Area. Размер UA: 0 байт");
  EXPECT_EQ(view.GetText("Memo1"), "");
}

// The written block is as long as the area, with zeros behind the text. A text of exactly the
// area's size, ten bytes in ten, is accepted and leaves no zero at the end. "Привет" fits in 6
// because its length is taken after conversion; in UTF-8 it has 12 bytes.
TEST_F(UserAreaTest, WriteFillsTheWholeAreaWithTheTextAndZeroBytes) {
  const struct {
    const char* name;
    std::string memo;
    std::size_t size;
    Bytes written;
  } cases[] = {
      {"signature", "Quorin7Box", 16, BytesOf("Quorin7Box", 16)},
      {"signature and a line break", "Quorin7Box\r\n", 16, BytesOf("Quorin7Box\r\n", 16)},
      {"exactly the size", "0123456789", 10, BytesOf("0123456789", 10)},
      {"Cyrillic counts one byte each", "Привет", 6, Bytes{0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2}},
  };
  for (const auto& c : cases) {
    // Bytes behind the first zero, left by another tool, are zeroed by the write.
    Bytes area(c.size, 0x55);
    // The zero in front makes the area read as empty, although 0x55 fills the rest. Comparing the
    // whole area afterwards shows whether that remainder was overwritten.
    area[0] = 0;
    OpenWithArea(area);
    view.SetText("Memo1", c.memo);
    configurator.N4Click();
    EXPECT_EQ(library.userArea, c.written) << c.name;
    EXPECT_EQ(dialogs.shown, std::vector<ScriptedDialogs::Box>{Done("Данные успешно записаны в UA")})
        << c.name;
    configurator.N6Click();
    EXPECT_EQ(view.GetText("Memo1"), c.memo) << c.name;
  }
}

// The size query comes first in every case, and each refusal is decided after it. When it fails
// the size stays 0: "QQ" is then longer than the area and draws a second box, while an empty memo
// is not and draws only the first. An empty memo never leads to a write, and with a working size
// query it ends without a box. "Привет!!!!!" is 11 bytes after conversion, one more than the
// area's 10.
TEST_F(UserAreaTest, WriteRefusalsWriteNothing) {
  const std::string tooLong = "Размер текста больше, чем свободное место в User Area";
  const struct {
    const char* name;
    std::string memo;
    std::optional<FT_STATUS> sizeFailure;
    std::vector<ScriptedDialogs::Box> boxes;
  } cases[] = {
      {"one byte too long", "01234567890", {}, {Failure(tooLong)}},
      {"Cyrillic one too long", "Привет!!!!!", {}, {Failure(tooLong)}},
      {"empty memo", "", {}, {}},
      {"size query fails, empty memo",
       "",
       FT_IO_ERROR,
       {Failure("Ошибка при чтении размера UA: ошибка ввода/вывода")}},
      {"size query fails, text longer than what it left",
       "QQ",
       FT_IO_ERROR,
       {Failure("Ошибка при чтении размера UA: ошибка ввода/вывода"), Failure(tooLong)}},
      {"character outside the code page",
       "日本",
       {},
       {Failure("Поле \"User Area\" содержит символ, которого нет в кодовой странице Windows-1251")}},
  };
  for (const auto& c : cases) {
    OpenWithArea(BytesOf("before", 10));
    view.SetText("Memo1", c.memo);
    if (c.sizeFailure) library.FailNext("FT_EE_UASize", *c.sizeFailure);
    configurator.N4Click();
    EXPECT_EQ(dialogs.shown, c.boxes) << c.name;
    // The list holds the size query alone, which proves that FT_EE_UAWrite was not even tried.
    EXPECT_EQ(library.Calls(), std::vector<std::string>{"FT_EE_UASize"}) << c.name;
    EXPECT_EQ(library.userArea, BytesOf("before", 10)) << c.name;
  }
}

TEST_F(UserAreaTest, AFailedWriteIsReported) {
  // One character fits in eight bytes, so the handler passes its own checks and gets as far as the
  // failing write. The failure box must be the only one, with no success message behind it.
  OpenWithArea(Bytes(8, 0));
  view.SetText("Memo1", "Q");
  library.FailNext("FT_EE_UAWrite", FT_EEPROM_WRITE_FAILED);
  configurator.N4Click();
  EXPECT_EQ(dialogs.shown,
            std::vector<ScriptedDialogs::Box>{Failure("Ошибка при записи в UA: ошибка записи EEPROM")});
}

// The table fixes the order of the steps: question, size query, emptying the memo, write. A failed
// size query therefore leaves the typed text in place, whereas a failed write finds the memo
// already emptied although the area keeps its bytes. Answering No stops before any of this.
TEST_F(UserAreaTest, ClearZeroesTheAreaAfterTheQuestion) {
  const ScriptedDialogs::Box question{BoxKind::ConfirmClear,
                                      "Вы действительно ходите удалить всю информацию из User Area?"};
  EXPECT_EQ(BoxLookOf(question.kind).caption, "Message");
  EXPECT_EQ(BoxLookOf(question.kind).icon, BoxIcon::Question);
  const struct {
    const char* name;
    bool yes;
    std::optional<FT_STATUS> sizeFailure, writeFailure;
    std::vector<ScriptedDialogs::Box> boxes;
    Bytes area;
    std::string memo;
  } cases[] = {
      {"No", false, {}, {}, {question}, BytesOf("Quorin7Box", 12), "typed"},
      {"Yes", true, {}, {}, {question, Done("Информация из User Area была удалена")}, Bytes(12, 0), ""},
      {"size fails",
       true,
       FT_IO_ERROR,
       {},
       {question, Failure("Ошибка при чтении размера UA: ошибка ввода/вывода")},
       BytesOf("Quorin7Box", 12),
       "typed"},
      {"write fails",
       true,
       {},
       FT_EEPROM_WRITE_FAILED,
       {question, Failure("Ошибка при очистке UA: ошибка записи EEPROM")},
       BytesOf("Quorin7Box", 12),
       ""},
  };
  for (const auto& c : cases) {
    OpenWithArea(BytesOf("Quorin7Box", 12));
    view.SetText("Memo1", "typed");
    // The answer has to be queued before the click, because the handler asks its question and
    // continues within the same call.
    dialogs.AnswerNext(c.yes);
    if (c.sizeFailure) library.FailNext("FT_EE_UASize", *c.sizeFailure);
    if (c.writeFailure) library.FailNext("FT_EE_UAWrite", *c.writeFailure);
    configurator.N5Click();
    EXPECT_EQ(dialogs.shown, c.boxes) << c.name;
    EXPECT_EQ(library.userArea, c.area) << c.name;
    EXPECT_EQ(view.GetText("Memo1"), c.memo) << c.name;
  }
  // A read after a clear shows an empty memo and the size.
  OpenWithArea(BytesOf("Quorin7Box", 12));
  // No answer is queued here, so the empty memo below depends on the scripted dialogs saying Yes.
  // The size stays 12 because clearing writes zeros and does not shrink the area.
  configurator.N5Click();
  configurator.N6Click();
  EXPECT_EQ(view.GetText("Memo1"), "");
  EXPECT_EQ(view.GetText("Label19"), "Содержание User Area. Размер UA: 12 байт");
}

}  // namespace
}  // namespace configurator::testing
