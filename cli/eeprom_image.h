// Raw EEPROM images on the command line: reading every word of an open adapter, image files on disk
// (the words as little-endian bytes, byte 2k = low byte of word k, as the adapter holds them), and the
// automatic backups that precede every destructive command.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "adapter/adapter_library.h"
#include "adapter/eeprom/codec.h"
#include "adapter/eeprom/part_probe.h"
#include "common/pending_write_back.h"

namespace cli {

// The EEPROM part of an open adapter as its words show it (ProbePart over FT_ReadEE: reads only).
struct AdapterPart {
  std::optional<adapter::eeprom::Chip> chip;  // nothing for device types the codec does not know
  adapter::eeprom::PartProbe probe;           // for those: words 64, the first 64 words

  // The part's size in words; 0 while it cannot be told (a blank FT2232C part, or one whose words repeat
  // and whose contents name no part).
  std::size_t Words() const { return probe.words; }
};

// Tells the part of the open adapter of `deviceType`. Types the codec does not know get 64 words, as
// every part holds at least that many. A failing read ends it: returns that status and puts the word's
// address into `failedOffset`.
FT_STATUS ProbeAdapterPart(adapter::AdapterLibrary& library, FT_HANDLE handle, DWORD deviceType,
                           AdapterPart& part, std::size_t& failedOffset);

// Every word of the part, for a backup: the part's words when its size is known; when it is not, all 256
// words the biggest part holds (on a smaller part its words then appear more than once, but none is
// missing, and a blank part is all 0xFFFF whatever its size). Reads the words the probe has not read.
// Statuses as ProbeAdapterPart.
FT_STATUS ReadPartForBackup(adapter::AdapterLibrary& library, FT_HANDLE handle, const AdapterPart& part,
                            adapter::eeprom::Image& image, std::size_t& failedOffset);

// Says that the part's size could not be told, why (the probe's reason, as a detail line) and how many
// words an image of it holds.
void PrintUnknownPart(std::ostream& err, const AdapterPart& part, std::size_t savedWords);

// Reads words 0 .. count-1 with FT_ReadEE. Any failing word ends the read: returns that status and puts
// the offset into `failedOffset`.
FT_STATUS ReadWholeEeprom(adapter::AdapterLibrary& library, FT_HANDLE handle, std::size_t count,
                          adapter::eeprom::Image& image, std::size_t& failedOffset);

// Image file <-> words. Saving replaces `path` whole (common::WriteFileWhole): a link is followed to its
// file, a device, FIFO, socket or folder is refused, a failed save never leaves a half-written image. Loading
// refuses files of an odd size or larger than 512 bytes (the biggest part the adapters carry is 256 words).
// Both set `error` on failure.
bool SaveImageFile(const std::filesystem::path& path, const adapter::eeprom::Image& image,
                   std::string& error);
bool LoadImageFile(const std::filesystem::path& path, adapter::eeprom::Image& image, std::string& error);
// Image words as bytes onto a stream (the command line's "-"). Refused when the stream is standard output
// and that is a terminal: raw bytes would only garble it.
bool WriteImageStream(std::ostream& out, const adapter::eeprom::Image& image, std::string& error);

// The folder for automatic backups (common/pending_write_back.h, beside the records of pending write-backs).
using common::BackupDirectory;

// Saves `image` as a new owner-only file in BackupDirectory() (created with owner-only access when
// missing), named after the time, the adapter position and its description; never replaces an existing
// file or follows a link. Returns the
// path, or an empty path with `error` set.
std::filesystem::path SaveBackup(const adapter::eeprom::Image& image, int adapterIndex,
                                 const std::string& description, std::string& error);

}  // namespace cli
