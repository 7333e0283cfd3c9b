// `list` in-process against the recording fake: names shown as the person reads them (the adapter's
// Windows-1251 bytes as UTF-8), columns aligned by characters, and the backend's reason under a row.
#include "cli/list.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "adapter/text/cp1251.h"
#include "cli/commands.h"
#include "tests/adapter/fake_adapter_library.h"

namespace cli {
namespace {

TEST(ListTest, CyrillicNamesAreShownAsTextAndTheColumnsStayAligned) {
  adapter::testing::FakeAdapterLibrary library;
  library.descriptions = {*adapter::text::Utf8ToCp1251("Программатор"), "DLP USB232M"};
  const std::string signature("Quorin7Box\0", 11);
  library.userArea.assign(signature.begin(), signature.end());
  std::ostringstream out, err;
  EXPECT_EQ(ListAdapters(library, out, err), kDone);
  // The fake names every open adapter FT000001 and its first description.
  EXPECT_EQ(out.str(),
            "#   Description   Serial    Type      Programmer\n"
            "0   Программатор  FT000001  BM        yes\n"
            "1   DLP USB232M   FT000001  BM        yes\n");
  EXPECT_EQ(err.str(), "");
}

TEST(ListTest, AnAdapterThatDoesNotOpenShowsTheBackendsReasonUnderItsRow) {
  adapter::testing::FakeAdapterLibrary library;
  library.descriptions = {*adapter::text::Utf8ToCp1251("нет доступа: 0403:6001, 1-2")};
  library.FailNext("FT_Open", FT_DEVICE_NOT_OPENED);
  library.lastErrorText = "Нет прав на USB-адаптер.\nУстановите правило udev.";
  std::ostringstream out, err;
  EXPECT_EQ(ListAdapters(library, out, err), kFailure);
  EXPECT_EQ(out.str(),
            "#   Description                  Serial  Type      Programmer\n"
            "0   нет доступа: 0403:6001, 1-2          ?         cannot open: FT_DEVICE_NOT_OPENED (3)\n"
            "  Нет прав на USB-адаптер.\n"
            "  Установите правило udev.\n");
  // What happened, not a guess at why.
  EXPECT_EQ(err.str(), "1 adapters reported, 0 could be opened.\n");
}

// No adapter, or a listing that fails: the table says so, with the way to try the suite on a bench when real
// adapters were looked for; --json answers with JSON in both cases (an empty array, the failure as an
// object).
TEST(ListTest, AnEmptyOrFailedListingIsToldInTextAndInJson) {
  const std::string hint = "quorin7box-cli bench init DIR";
  struct Case {
    const char* name;
    bool fail;
    bool json;
    std::string backendArgs;
    int exitCode;
    std::string out;  // exact, or for JSON its parsed form
    bool hint;
  };
  const Case cases[] = {
      {"real adapters, none", false, false, "", kDone, "No adapters attached.\n", true},
      {"a bench without adapters", false, false, "--bench /b", kDone, "No adapters attached.\n", false},
      {"none, json", false, true, "", kDone, "[]", false},
      {"listing fails, json", true, true, "", kFailure,
       R"({"error":"The adapters cannot be listed","status":"FT_IO_ERROR","code":4,"detail":null})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    adapter::testing::FakeAdapterLibrary library;
    if (c.fail) library.FailNext("FT_ListDevices", FT_IO_ERROR);
    std::ostringstream out, err;
    EXPECT_EQ(ListAdapters(library, out, err, c.json, c.backendArgs), c.exitCode);
    if (c.json) {
      EXPECT_EQ(nlohmann::json::parse(out.str()), nlohmann::json::parse(c.out)) << out.str();
    } else {
      EXPECT_EQ(out.str(), c.out);
    }
    EXPECT_EQ(err.str().find(hint) != std::string::npos, c.hint) << err.str();
  }
}

// `list --json`: one object per adapter; a value that could not be read is null and the failed call is
// named in "error". The signature test is the programmer's own: the text up to the first zero byte.
TEST(ListTest, JsonHasOneObjectPerAdapterWithNullWhereAValueCouldNotBeRead) {
  adapter::testing::FakeAdapterLibrary library;
  library.descriptions = {*adapter::text::Utf8ToCp1251("Программатор"), "DLP USB232M", "Third"};
  const std::string signature("Quorin7Box", 10);  // no zero byte inside the 10 bytes: still the signature
  library.userArea.assign(signature.begin(), signature.end());
  library.FailNext("FT_Open", FT_DEVICE_NOT_OPENED);
  std::ostringstream out, err;
  EXPECT_EQ(ListAdapters(library, out, err, true), kFailure);
  const nlohmann::json list = nlohmann::json::parse(out.str());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], nlohmann::json({{"position", 0},
                                     {"description", "Программатор"},
                                     {"serial", nullptr},
                                     {"type", nullptr},
                                     {"programmer", nullptr},
                                     {"error", "cannot open: FT_DEVICE_NOT_OPENED (3)"},
                                     {"detail", nullptr},
                                     {"interruptedWrite", nullptr}}));
  EXPECT_EQ(list[1]["serial"], "FT000001");
  EXPECT_EQ(list[1]["type"], "BM");
  EXPECT_EQ(list[1]["programmer"], true);
  EXPECT_EQ(list[1]["error"], nullptr);
  EXPECT_EQ(err.str(), "3 adapters reported, 2 could be opened.\n");
}

TEST(ListTest, AUserAreaThatCannotBeReadIsNeitherYesNorNo) {
  adapter::testing::FakeAdapterLibrary library;
  library.descriptions = {"DLP USB232M"};
  library.FailNext("FT_EE_UARead", FT_EEPROM_READ_FAILED);
  std::ostringstream out, err;
  EXPECT_EQ(ListAdapters(library, out, err, true), kDone);
  const nlohmann::json list = nlohmann::json::parse(out.str());
  EXPECT_EQ(list[0]["programmer"], nullptr);
  EXPECT_EQ(list[0]["error"], "User Area unreadable: FT_EEPROM_READ_FAILED (11)");
}

}  // namespace
}  // namespace cli
