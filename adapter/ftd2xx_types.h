// Our own declarations of the adapter library's types and constants, as the D2XX operations use them.
// Sizes and field order follow the library's calling conventions so the same record can be handed to
// the vendor's shared library when it is bound at run time.
#pragma once

#include <cstddef>
#include <cstdint>

using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using WORD = std::uint16_t;
using UCHAR = std::uint8_t;
using FT_HANDLE = void*;
using FT_STATUS = ULONG;
using FT_DEVICE = ULONG;

enum : FT_STATUS {
  FT_OK = 0,
  FT_INVALID_HANDLE = 1,
  FT_DEVICE_NOT_FOUND = 2,
  FT_DEVICE_NOT_OPENED = 3,
  FT_IO_ERROR = 4,
  FT_INSUFFICIENT_RESOURCES = 5,
  FT_INVALID_PARAMETER = 6,
  FT_INVALID_BAUD_RATE = 7,
  FT_DEVICE_NOT_OPENED_FOR_ERASE = 8,
  FT_DEVICE_NOT_OPENED_FOR_WRITE = 9,
  FT_FAILED_TO_WRITE_DEVICE = 10,
  FT_EEPROM_READ_FAILED = 11,
  FT_EEPROM_WRITE_FAILED = 12,
  FT_EEPROM_ERASE_FAILED = 13,
  FT_EEPROM_NOT_PRESENT = 14,
  FT_EEPROM_NOT_PROGRAMMED = 15,
  FT_INVALID_ARGS = 16,
  FT_NOT_SUPPORTED = 17,
  FT_OTHER_ERROR = 18,
};

// Flags of FT_ListDevices.
constexpr DWORD FT_LIST_NUMBER_ONLY = 0x80000000u;
constexpr DWORD FT_LIST_BY_INDEX = 0x40000000u;
constexpr DWORD FT_LIST_ALL = 0x20000000u;
constexpr DWORD FT_OPEN_BY_SERIAL_NUMBER = 1;
constexpr DWORD FT_OPEN_BY_DESCRIPTION = 2;

// Bit modes of FT_SetBitMode.
constexpr UCHAR FT_BITMODE_RESET = 0x00;
constexpr UCHAR FT_BITMODE_ASYNC_BITBANG = 0x01;

// Purge flags of FT_Purge.
constexpr ULONG FT_PURGE_RX = 1;
constexpr ULONG FT_PURGE_TX = 2;

// Device types reported by FT_GetDeviceInfo.
enum : FT_DEVICE {
  FT_DEVICE_BM = 0,
  FT_DEVICE_AM = 1,
  FT_DEVICE_100AX = 2,
  FT_DEVICE_UNKNOWN = 3,
  FT_DEVICE_2232C = 4,
  FT_DEVICE_232R = 5,
  FT_DEVICE_2232H = 6,
  FT_DEVICE_4232H = 7,
  FT_DEVICE_232H = 8,
  FT_DEVICE_X_SERIES = 9,
};

// The descriptor record, versions 0 to 5, in the library's order and types.
struct FT_PROGRAM_DATA {
  DWORD Signature1;  // 0x00000000
  DWORD Signature2;  // 0xFFFFFFFF
  DWORD Version;     // the newest block the record carries: kRecordVersionBm ... kRecordVersion232H
  WORD VendorId;
  WORD ProductId;
  char* Manufacturer;
  char* ManufacturerId;
  char* Description;
  char* SerialNumber;
  WORD MaxPower;  // mA
  WORD PnP;
  WORD SelfPowered;
  WORD RemoteWakeup;
  // BM
  UCHAR Rev4;
  UCHAR IsoIn;
  UCHAR IsoOut;
  UCHAR PullDownEnable;
  UCHAR SerNumEnable;
  UCHAR USBVersionEnable;
  WORD USBVersion;
  // FT2232C
  UCHAR Rev5;
  UCHAR IsoInA;
  UCHAR IsoInB;
  UCHAR IsoOutA;
  UCHAR IsoOutB;
  UCHAR PullDownEnable5;
  UCHAR SerNumEnable5;
  UCHAR USBVersionEnable5;
  WORD USBVersion5;
  UCHAR AIsHighCurrent;
  UCHAR BIsHighCurrent;
  UCHAR IFAIsFifo;
  UCHAR IFAIsFifoTar;
  UCHAR IFAIsFastSer;
  UCHAR AIsVCP;
  UCHAR IFBIsFifo;
  UCHAR IFBIsFifoTar;
  UCHAR IFBIsFastSer;
  UCHAR BIsVCP;
  // Version 2: FT232R and FT245R
  UCHAR UseExtOsc;
  UCHAR HighDriveIOs;
  UCHAR EndpointSize;
  UCHAR PullDownEnableR;
  UCHAR SerNumEnableR;
  UCHAR InvertTXD;
  UCHAR InvertRXD;
  UCHAR InvertRTS;
  UCHAR InvertCTS;
  UCHAR InvertDTR;
  UCHAR InvertDSR;
  UCHAR InvertDCD;
  UCHAR InvertRI;
  UCHAR Cbus0;  // CBUS function codes of the FT232R
  UCHAR Cbus1;
  UCHAR Cbus2;
  UCHAR Cbus3;
  UCHAR Cbus4;
  UCHAR RIsD2XX;  // the driver flag: 1 = D2XX, 0 = virtual COM port
  // Version 3: FT2232H. Drive currents in mA (4, 8, 12, 16).
  UCHAR PullDownEnable7;
  UCHAR SerNumEnable7;
  UCHAR ALSlowSlew;
  UCHAR ALSchmittInput;
  UCHAR ALDriveCurrent;
  UCHAR AHSlowSlew;
  UCHAR AHSchmittInput;
  UCHAR AHDriveCurrent;
  UCHAR BLSlowSlew;
  UCHAR BLSchmittInput;
  UCHAR BLDriveCurrent;
  UCHAR BHSlowSlew;
  UCHAR BHSchmittInput;
  UCHAR BHDriveCurrent;
  UCHAR IFAIsFifo7;
  UCHAR IFAIsFifoTar7;
  UCHAR IFAIsFastSer7;
  UCHAR AIsVCP7;
  UCHAR IFBIsFifo7;
  UCHAR IFBIsFifoTar7;
  UCHAR IFBIsFastSer7;
  UCHAR BIsVCP7;
  UCHAR PowerSaveEnable;  // PWRSAV# on BCBUS7
  // Version 4: FT4232H
  UCHAR PullDownEnable8;
  UCHAR SerNumEnable8;
  UCHAR ASlowSlew;
  UCHAR ASchmittInput;
  UCHAR ADriveCurrent;
  UCHAR BSlowSlew;
  UCHAR BSchmittInput;
  UCHAR BDriveCurrent;
  UCHAR CSlowSlew;
  UCHAR CSchmittInput;
  UCHAR CDriveCurrent;
  UCHAR DSlowSlew;
  UCHAR DSchmittInput;
  UCHAR DDriveCurrent;
  UCHAR ARIIsTXDEN;
  UCHAR BRIIsTXDEN;
  UCHAR CRIIsTXDEN;
  UCHAR DRIIsTXDEN;
  UCHAR AIsVCP8;
  UCHAR BIsVCP8;
  UCHAR CIsVCP8;
  UCHAR DIsVCP8;
  // Version 5: FT232H
  UCHAR PullDownEnableH;
  UCHAR SerNumEnableH;
  UCHAR ACSlowSlewH;
  UCHAR ACSchmittInputH;
  UCHAR ACDriveCurrentH;
  UCHAR ADSlowSlewH;
  UCHAR ADSchmittInputH;
  UCHAR ADDriveCurrentH;
  UCHAR Cbus0H;  // CBUS function codes of the FT232H
  UCHAR Cbus1H;
  UCHAR Cbus2H;
  UCHAR Cbus3H;
  UCHAR Cbus4H;
  UCHAR Cbus5H;
  UCHAR Cbus6H;
  UCHAR Cbus7H;
  UCHAR Cbus8H;
  UCHAR Cbus9H;
  UCHAR IsFifoH;
  UCHAR IsFifoTarH;
  UCHAR IsFastSerH;
  UCHAR IsFT1248H;
  UCHAR FT1248CpolH;
  UCHAR FT1248LsbH;
  UCHAR FT1248FlowControlH;
  UCHAR IsVCPH;
  UCHAR PowerSaveEnableH;  // PWRSAV# on ACBUS7
};

// The record's versions: each one appends its chip's block to the one before, and a library honours the
// blocks up to the record's Version.
constexpr DWORD kRecordVersionBm = 0;
constexpr DWORD kRecordVersion2232C = 1;
constexpr DWORD kRecordVersion232R = 2;
constexpr DWORD kRecordVersion2232H = 3;
constexpr DWORD kRecordVersion4232H = 4;
constexpr DWORD kRecordVersion232H = 5;

// Where each block starts, as the vendor's library lays the record out: every block field is one byte, so
// only the pointers (4 or 8 bytes) move the blocks between 32- and 64-bit builds.
static_assert(offsetof(FT_PROGRAM_DATA, UseExtOsc) == (sizeof(void*) == 8 ? 84 : 68));
static_assert(offsetof(FT_PROGRAM_DATA, PullDownEnable7) == (sizeof(void*) == 8 ? 103 : 87));
static_assert(offsetof(FT_PROGRAM_DATA, PullDownEnable8) == (sizeof(void*) == 8 ? 126 : 110));
static_assert(offsetof(FT_PROGRAM_DATA, PullDownEnableH) == (sizeof(void*) == 8 ? 148 : 132));
static_assert(offsetof(FT_PROGRAM_DATA, PowerSaveEnableH) == (sizeof(void*) == 8 ? 174 : 158));
static_assert(sizeof(FT_PROGRAM_DATA) == (sizeof(void*) == 8 ? 176 : 160));

// String lengths of the adapter calls. FT_EE_Read delivers each string of the record up to this many
// characters, the longest the descriptor write admits, followed by the terminating zero: its callers pass
// buffers of this size + 1 bytes, so a string of full length comes back whole. FT_ListDevices and
// FT_GetDeviceInfo write serial numbers and descriptions into buffers of exactly kSerialNumberBufferSize
// and kDescriptionBufferSize bytes, terminating zero included.
constexpr unsigned kManufacturerBufferSize = 32;
constexpr unsigned kManufacturerIdBufferSize = 16;
constexpr unsigned kDescriptionBufferSize = 64;
constexpr unsigned kSerialNumberBufferSize = 16;
