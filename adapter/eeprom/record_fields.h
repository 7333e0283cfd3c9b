// The numeric fields of the descriptor record, in record order, for code that has to visit every one of
// them (comparison, printing in tests). X(name) is expanded once per field.
#pragma once

#include <cstddef>

#include "adapter/ftd2xx_types.h"

// clang-format off
#define Q7_RECORD_NUMERIC_FIELDS(X)                                                                         \
  X(Signature1) X(Signature2) X(Version) X(VendorId) X(ProductId) X(MaxPower) X(PnP) X(SelfPowered)         \
  X(RemoteWakeup) X(Rev4) X(IsoIn) X(IsoOut) X(PullDownEnable) X(SerNumEnable) X(USBVersionEnable)          \
  X(USBVersion) X(Rev5) X(IsoInA) X(IsoInB) X(IsoOutA) X(IsoOutB) X(PullDownEnable5) X(SerNumEnable5)       \
  X(USBVersionEnable5) X(USBVersion5) X(AIsHighCurrent) X(BIsHighCurrent) X(IFAIsFifo) X(IFAIsFifoTar)      \
  X(IFAIsFastSer) X(AIsVCP) X(IFBIsFifo) X(IFBIsFifoTar) X(IFBIsFastSer) X(BIsVCP)
// clang-format on

namespace adapter::eeprom::record_fields_check {

// Whether the list is the whole record, checked against the record's own layout: in record order, each
// field starts where the one before it ends (after the alignment the field needs), the four string pointers
// follow ProductId, the list ends with BIsVCP, the record's last field, and nothing but the record's closing
// padding is left of sizeof(FT_PROGRAM_DATA) behind it. A field left out, doubled or out of order leaves a
// gap or a step back.
constexpr bool ListIsTheRecord() {
  std::size_t end = 0;
  bool whole = true;
  const auto field = [&](std::size_t at, std::size_t size, std::size_t alignment) {
    if (end == offsetof(FT_PROGRAM_DATA, Manufacturer))
      end = offsetof(FT_PROGRAM_DATA, SerialNumber) + sizeof(FT_PROGRAM_DATA::SerialNumber);
    whole = whole && at >= end && at - end < alignment;
    end = at + size;
  };
#define Q7_RECORD_FIELD_AT(name)                                        \
  field(offsetof(FT_PROGRAM_DATA, name), sizeof(FT_PROGRAM_DATA::name), \
        alignof(decltype(FT_PROGRAM_DATA::name)));
  Q7_RECORD_NUMERIC_FIELDS(Q7_RECORD_FIELD_AT)
#undef Q7_RECORD_FIELD_AT
  return whole && end == offsetof(FT_PROGRAM_DATA, BIsVCP) + sizeof(FT_PROGRAM_DATA::BIsVCP) &&
         sizeof(FT_PROGRAM_DATA) - end < alignof(FT_PROGRAM_DATA);
}
static_assert(ListIsTheRecord(), "Q7_RECORD_NUMERIC_FIELDS must list every numeric field of FT_PROGRAM_DATA");

}  // namespace adapter::eeprom::record_fields_check
