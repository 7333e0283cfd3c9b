// The numeric fields of the descriptor record, in record order, for code that has to visit every one of
// them (comparison, printing in tests). X(name) is expanded once per field.
#pragma once

// clang-format off
#define Q7_RECORD_NUMERIC_FIELDS(X)                                                                         \
  X(Signature1) X(Signature2) X(Version) X(VendorId) X(ProductId) X(MaxPower) X(PnP) X(SelfPowered)         \
  X(RemoteWakeup) X(Rev4) X(IsoIn) X(IsoOut) X(PullDownEnable) X(SerNumEnable) X(USBVersionEnable)          \
  X(USBVersion) X(Rev5) X(IsoInA) X(IsoInB) X(IsoOutA) X(IsoOutB) X(PullDownEnable5) X(SerNumEnable5)       \
  X(USBVersionEnable5) X(USBVersion5) X(AIsHighCurrent) X(BIsHighCurrent) X(IFAIsFifo) X(IFAIsFifoTar)      \
  X(IFAIsFastSer) X(AIsVCP) X(IFBIsFifo) X(IFBIsFifoTar) X(IFBIsFastSer) X(BIsVCP)
// clang-format on
