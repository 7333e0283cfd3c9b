// Real adapters over libftdi1 as an adapter backend.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "adapter/adapter_library.h"

namespace adapter::libftdi {

// Null and a message in `error` when libftdi/libusb cannot be used on this machine.
std::unique_ptr<AdapterLibrary> CreateLibftdiLibrary(std::string& error);

// The file name of the project's udev rule, and its place in the source tree.
inline constexpr char kUdevRuleName[] = "70-quorin7box-ftdi.rules";
inline constexpr char kUdevRuleSource[] = "packaging/udev/70-quorin7box-ftdi.rules";

// Where the project's udev rule may be installed: the folders udev reads rules from, and the place this
// build installs it to (when the build says).
std::vector<std::string> DefaultUdevRuleCandidates();
// The first of `candidates` that exists, or empty.
std::string FindInstalledUdevRule(const std::vector<std::string>& candidates);

// The backend itself, for callers that want the detailed text behind a failed status.
// Every operation is safe to call from several threads: calls on one handle run one at a time, and
// closing a handle waits for a call in progress on it.
class LibftdiLibrary : public AdapterLibrary {
 public:
  struct Options {
    // Time-out of every USB transfer. FT_SetTimeouts changes it per handle; 0 there keeps this value,
    // since a USB transfer without a time-out would hang on an adapter that stops answering.
    unsigned usbTimeoutMs = 1000;
    // Where to look for the installed udev rule when an adapter may not be opened for lack of permission.
    std::vector<std::string> udevRuleCandidates = DefaultUdevRuleCandidates();
  };

  static std::unique_ptr<LibftdiLibrary> Create(std::string& error);
  static std::unique_ptr<LibftdiLibrary> Create(const Options& options, std::string& error);
  ~LibftdiLibrary() override;

  // An adapter that may not be opened for lack of permission is listed all the same: its description is
  // the Windows-1251 text "нет доступа: VVVV:PPPP, B-P" (B-P its place on the bus), its serial number is
  // empty, and FT_Open on it fails with FT_DEVICE_NOT_OPENED and the fix in LastErrorText.
  FT_STATUS FT_ListDevices(void* pArg1, void* pArg2, DWORD flags) override;
  FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* handle) override;
  FT_STATUS FT_Close(FT_HANDLE handle) override;
  FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) override;
  FT_STATUS FT_SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR enable) override;
  FT_STATUS FT_GetBitMode(FT_HANDLE handle, UCHAR* pinLevels) override;
  FT_STATUS FT_Purge(FT_HANDLE handle, ULONG mask) override;
  FT_STATUS FT_SetTimeouts(FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout) override;
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, UCHAR timer) override;
  FT_STATUS FT_SetUSBParameters(FT_HANDLE handle, ULONG inTransferSize, ULONG outTransferSize) override;
  FT_STATUS FT_SetBaudRate(FT_HANDLE handle, ULONG baudRate) override;
  // The EEPROM operations first tell the part's size from its words (eeprom::ProbePart), once per handle,
  // and then read its words, or take them from what the handle holds, by the rule of ReuseEepromWords
  // (adapter_library.h). Reads on a part
  // whose size cannot be told answer FT_EEPROM_NOT_PROGRAMMED; programming one is refused with
  // FT_OTHER_ERROR before anything is written (a blank part is sized by eeprom::ProbeBlankPart instead:
  // it holds nothing to lose). Programming writes only the words that change, the checksum word last,
  // and ends with one read-back of the whole image: any word that differs from the image meant makes it
  // FT_EEPROM_WRITE_FAILED (FT_EEPROM_ERASE_FAILED for FT_EraseEE), with the words in LastErrorText.
  FT_STATUS FT_EE_UARead(FT_HANDLE handle, UCHAR* data, DWORD dataLen, DWORD* bytesRead) override;
  FT_STATUS FT_EE_UASize(FT_HANDLE handle, DWORD* size) override;
  FT_STATUS FT_EE_UAWrite(FT_HANDLE handle, UCHAR* data, DWORD dataLen) override;
  FT_STATUS FT_EE_Read(FT_HANDLE handle, FT_PROGRAM_DATA* data) override;
  FT_STATUS FT_EE_Program(FT_HANDLE handle, FT_PROGRAM_DATA* data) override;
  FT_STATUS FT_EraseEE(FT_HANDLE handle) override;
  // One raw word read: the part itself wraps addresses beyond its size. While reuse is on, a word the
  // handle holds is answered without a transfer.
  FT_STATUS FT_ReadEE(FT_HANDLE handle, DWORD wordOffset, WORD* value) override;
  // One raw word write (request 0x91), wrapping as the read does; nothing is read back.
  FT_STATUS FT_WriteEE(FT_HANDLE handle, DWORD wordOffset, WORD value) override;
  FT_STATUS FT_GetDeviceInfo(FT_HANDLE handle, FT_DEVICE* type, DWORD* id, char* serialNumber,
                             char* description, void* dummy) override;
  std::optional<DWORD> LibraryVersion() override { return std::nullopt; }
  void ReuseEepromWords(FT_HANDLE handle, bool reuse) override;
  // "usb:" and the bus and port path ("usb:1-2"), the same for both channels of an FT2232C.
  std::string PhysicalAdapterKey(FT_HANDLE handle) override;

  // Per calling thread: set by a failing call, cleared when the thread's next call starts.
  std::string LastErrorText() const override;

 private:
  struct Impl;
  explicit LibftdiLibrary(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The texts for the usual problems of real adapters on Linux (Russian, UTF-8), shared with the tests.
// `where` names the adapter ("0403:6001 (USB 1-2)"); `what` is what failed, as an infinitive phrase
// ("записать в адаптер").
// No permission: with `installedRule` (the rule's path, when it is installed) it says to reload the rules
// and plug the adapter in again; without, it gives the command that installs the rule.
std::string NoPermissionText(const std::string& where, const std::string& installedRule);
std::string DeviceBusyText(const std::string& where);
std::string UnpluggedText(const std::string& what);
// The adapter is there but refused the request (a stall) or did not answer within `timeoutMs`.
std::string StallText(const std::string& what);
std::string TimeoutText(const std::string& what, unsigned timeoutMs);
// The text for a failed transfer by its libusb error code: one of the above, or the code's name.
std::string TransferFailureText(const std::string& what, int libusbError, unsigned timeoutMs);

}  // namespace adapter::libftdi
