// `list` in-process against the recording fake: names shown as the person reads them (the adapter's
// Windows-1251 bytes as UTF-8), columns aligned by characters, and the backend's reason under a row.
#include "cli/list.h"

#include <gtest/gtest.h>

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
}

}  // namespace
}  // namespace cli
