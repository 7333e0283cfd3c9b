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
  X(IFAIsFastSer) X(AIsVCP) X(IFBIsFifo) X(IFBIsFifoTar) X(IFBIsFastSer) X(BIsVCP)                         \
  X(UseExtOsc) X(HighDriveIOs) X(EndpointSize) X(PullDownEnableR) X(SerNumEnableR) X(InvertTXD)             \
  X(InvertRXD) X(InvertRTS) X(InvertCTS) X(InvertDTR) X(InvertDSR) X(InvertDCD) X(InvertRI) X(Cbus0)        \
  X(Cbus1) X(Cbus2) X(Cbus3) X(Cbus4) X(RIsD2XX)                                                            \
  X(PullDownEnable7) X(SerNumEnable7) X(ALSlowSlew) X(ALSchmittInput) X(ALDriveCurrent) X(AHSlowSlew)       \
  X(AHSchmittInput) X(AHDriveCurrent) X(BLSlowSlew) X(BLSchmittInput) X(BLDriveCurrent) X(BHSlowSlew)       \
  X(BHSchmittInput) X(BHDriveCurrent) X(IFAIsFifo7) X(IFAIsFifoTar7) X(IFAIsFastSer7) X(AIsVCP7)            \
  X(IFBIsFifo7) X(IFBIsFifoTar7) X(IFBIsFastSer7) X(BIsVCP7) X(PowerSaveEnable)                             \
  X(PullDownEnable8) X(SerNumEnable8) X(ASlowSlew) X(ASchmittInput) X(ADriveCurrent) X(BSlowSlew)           \
  X(BSchmittInput) X(BDriveCurrent) X(CSlowSlew) X(CSchmittInput) X(CDriveCurrent) X(DSlowSlew)             \
  X(DSchmittInput) X(DDriveCurrent) X(ARIIsTXDEN) X(BRIIsTXDEN) X(CRIIsTXDEN) X(DRIIsTXDEN) X(AIsVCP8)      \
  X(BIsVCP8) X(CIsVCP8) X(DIsVCP8)                                                                          \
  X(PullDownEnableH) X(SerNumEnableH) X(ACSlowSlewH) X(ACSchmittInputH) X(ACDriveCurrentH) X(ADSlowSlewH)   \
  X(ADSchmittInputH) X(ADDriveCurrentH) X(Cbus0H) X(Cbus1H) X(Cbus2H) X(Cbus3H) X(Cbus4H) X(Cbus5H)         \
  X(Cbus6H) X(Cbus7H) X(Cbus8H) X(Cbus9H) X(IsFifoH) X(IsFifoTarH) X(IsFastSerH) X(IsFT1248H)               \
  X(FT1248CpolH) X(FT1248LsbH) X(FT1248FlowControlH) X(IsVCPH) X(PowerSaveEnableH)
// clang-format on

namespace adapter::eeprom::record_fields_check {

// Whether the list is the whole record, checked against the record's own layout: in record order, each
// field starts where the one before it ends (after the alignment the field needs), the four string pointers
// follow ProductId, the list ends with PowerSaveEnableH, the record's last field, and nothing but the
// record's closing padding is left of sizeof(FT_PROGRAM_DATA) behind it. A field left out, doubled or out of
// order leaves a gap or a step back.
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
  return whole &&
         end == offsetof(FT_PROGRAM_DATA, PowerSaveEnableH) + sizeof(FT_PROGRAM_DATA::PowerSaveEnableH) &&
         sizeof(FT_PROGRAM_DATA) - end < alignof(FT_PROGRAM_DATA);
}
static_assert(ListIsTheRecord(), "Q7_RECORD_NUMERIC_FIELDS must list every numeric field of FT_PROGRAM_DATA");

}  // namespace adapter::eeprom::record_fields_check
