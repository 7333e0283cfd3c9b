// Raw EEPROM images on the command line: reading every word of an open adapter, image files on disk
// (the words as little-endian bytes, byte 2k = low byte of word k, as the adapter holds them), and the
// automatic backups that precede every destructive command.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "adapter/adapter_library.h"
#include "adapter/eeprom/codec.h"

namespace cli {

// Number of EEPROM words of an adapter type, as the EEPROM codec lays them out (128 on the FT2232C);
// 64 for types the codec does not know.
std::size_t EepromWordCount(DWORD deviceType);

// Reads words 0 .. count-1 with FT_ReadEE. Any failing word ends the read: returns that status and puts
// the offset into `failedOffset`.
FT_STATUS ReadWholeEeprom(adapter::AdapterLibrary& library, FT_HANDLE handle, std::size_t count,
                          adapter::eeprom::Image& image, std::size_t& failedOffset);

// Image file <-> words. Saving writes a temporary file beside `path` and renames it over `path`, so a
// failed save never leaves a half-written image. Loading refuses files of an odd size or larger than
// 512 bytes (the biggest part the adapters carry is 256 words). Both set `error` on failure.
bool SaveImageFile(const std::filesystem::path& path, const adapter::eeprom::Image& image,
                   std::string& error);
bool LoadImageFile(const std::filesystem::path& path, adapter::eeprom::Image& image, std::string& error);

// The folder for automatic backups: $XDG_STATE_HOME/quorin7box/backups, or ~/.local/state/... when
// XDG_STATE_HOME is unset or not an absolute path. Empty with `error` set when neither can be found.
std::filesystem::path BackupDirectory(std::string& error);

// Saves `image` as a new file in BackupDirectory() (created with owner-only access when missing), named
// after the time, the adapter position and its description; never replaces an existing file. Returns the
// path, or an empty path with `error` set.
std::filesystem::path SaveBackup(const adapter::eeprom::Image& image, int adapterIndex,
                                 const std::string& description, std::string& error);

}  // namespace cli
