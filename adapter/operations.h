// The adapter operations both programs call, once, in one order: for code that visits every one of them
// (the bench's operation numbers and fault names, the vendor library's symbols and its forwarding calls,
// the refusing library of a machine without USB). X(name, parameters, arguments) is expanded once per
// operation: `name` without its "FT_" prefix, `parameters` the parenthesised parameter list as the vendor
// library exports it, `arguments` the same names as a call passes them on. AdapterLibrary declares the same
// operations, one documented virtual function each; the forwarders and the refusals generated from this
// list override them, so an operation missing from either, or declared otherwise, does not compile.
#pragma once

#include "adapter/ftd2xx_types.h"

// clang-format off
#define Q7_ADAPTER_OPERATIONS(X)                                                                           \
  X(ListDevices, (void* pArg1, void* pArg2, DWORD flags), (pArg1, pArg2, flags))                           \
  X(Open, (int deviceNumber, FT_HANDLE* handle), (deviceNumber, handle))                                   \
  X(Close, (FT_HANDLE handle), (handle))                                                                   \
  X(Write, (FT_HANDLE handle, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten),                      \
    (handle, buffer, bytesToWrite, bytesWritten))                                                          \
  X(SetBitMode, (FT_HANDLE handle, UCHAR mask, UCHAR enable), (handle, mask, enable))                      \
  X(GetBitMode, (FT_HANDLE handle, UCHAR* pinLevels), (handle, pinLevels))                                 \
  X(Purge, (FT_HANDLE handle, ULONG mask), (handle, mask))                                                 \
  X(SetTimeouts, (FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout),                                \
    (handle, readTimeout, writeTimeout))                                                                   \
  X(SetLatencyTimer, (FT_HANDLE handle, UCHAR timer), (handle, timer))                                     \
  X(SetUSBParameters, (FT_HANDLE handle, ULONG inTransferSize, ULONG outTransferSize),                     \
    (handle, inTransferSize, outTransferSize))                                                             \
  X(SetBaudRate, (FT_HANDLE handle, ULONG baudRate), (handle, baudRate))                                   \
  X(EE_UARead, (FT_HANDLE handle, UCHAR* data, DWORD dataLen, DWORD* bytesRead),                           \
    (handle, data, dataLen, bytesRead))                                                                    \
  X(EE_UASize, (FT_HANDLE handle, DWORD* size), (handle, size))                                            \
  X(EE_UAWrite, (FT_HANDLE handle, UCHAR* data, DWORD dataLen), (handle, data, dataLen))                   \
  X(EE_Read, (FT_HANDLE handle, FT_PROGRAM_DATA* data), (handle, data))                                    \
  X(EE_Program, (FT_HANDLE handle, FT_PROGRAM_DATA* data), (handle, data))                                 \
  X(EraseEE, (FT_HANDLE handle), (handle))                                                                 \
  X(ReadEE, (FT_HANDLE handle, DWORD wordOffset, WORD* value), (handle, wordOffset, value))                \
  X(WriteEE, (FT_HANDLE handle, DWORD wordOffset, WORD value), (handle, wordOffset, value))                 \
  X(GetDeviceInfo,                                                                                         \
    (FT_HANDLE handle, FT_DEVICE* type, DWORD* id, char* serialNumber, char* description, void* dummy),    \
    (handle, type, id, serialNumber, description, dummy))
// clang-format on
