// The library that stands in when USB does not start: no adapter is listed or opened, and every operation
// on a handle is refused, leaving zero in the caller's counts.
#include "adapter/backend.h"

#include <gtest/gtest.h>

namespace adapter {
namespace {

// Each output is seeded with a value the library must not leave behind, so a zero or null
// afterwards proves that the call wrote it and did not just return. The listing calls succeed with
// nothing found, while opening fails.
TEST(NoAdapterLibrary, ListsNothingOpensNothingAndRefusesEveryOperationOnAHandle) {
  const auto library = CreateNoAdapterLibrary();
  DWORD count = 7;
  EXPECT_EQ(library->FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_EQ(count, 0u);
  count = 7;
  // The table has a single entry, which is null, so there is no buffer a description could be
  // copied into; the number found comes back through the second argument.
  char* table[] = {nullptr};
  EXPECT_EQ(library->FT_ListDevices(table, &count, FT_LIST_ALL | FT_OPEN_BY_DESCRIPTION), FT_OK);
  EXPECT_EQ(count, 0u);
  // A non-null start value shows that a failed open clears the caller's handle.
  FT_HANDLE opened = reinterpret_cast<FT_HANDLE>(1);
  EXPECT_EQ(library->FT_Open(0, &opened), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(opened, nullptr);

  // Whatever handle a caller makes up: none was given out.
  const FT_HANDLE h = reinterpret_cast<FT_HANDLE>(0x1234);
  UCHAR byte = 0;
  DWORD written = 7;
  DWORD read = 7;
  DWORD size = 7;
  WORD word = 0;
  FT_DEVICE type = 0;
  FT_PROGRAM_DATA record{};
  // The calls run in the order written, because a braced list is evaluated from left to right.
  const FT_STATUS statuses[] = {library->FT_Close(h),
                                library->FT_Write(h, &byte, 1, &written),
                                library->FT_SetBitMode(h, 0xFF, FT_BITMODE_ASYNC_BITBANG),
                                library->FT_GetBitMode(h, &byte),
                                library->FT_Purge(h, FT_PURGE_RX),
                                library->FT_SetTimeouts(h, 100, 100),
                                library->FT_SetLatencyTimer(h, 1),
                                library->FT_SetUSBParameters(h, 64, 64),
                                library->FT_SetBaudRate(h, 9600),
                                library->FT_EE_UARead(h, &byte, 1, &read),
                                library->FT_EE_UASize(h, &size),
                                library->FT_EE_UAWrite(h, &byte, 1),
                                library->FT_EE_Read(h, &record),
                                library->FT_EE_Program(h, &record),
                                library->FT_EraseEE(h),
                                library->FT_ReadEE(h, 0, &word),
                                library->FT_WriteEE(h, 0, 0),
                                library->FT_GetDeviceInfo(h, &type, nullptr, nullptr, nullptr, nullptr)};
  // The index printed on a failure is the call's place in the list above: 0 is FT_Close, 1 is
  // FT_Write and 17 is FT_GetDeviceInfo.
  for (std::size_t i = 0; i < std::size(statuses); ++i) EXPECT_EQ(statuses[i], FT_INVALID_HANDLE) << i;
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(read, 0u);
  EXPECT_FALSE(library->LibraryVersion().has_value());
}

}  // namespace
}  // namespace adapter
