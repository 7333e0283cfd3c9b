// Raw EEPROM images on the command line: image files on disk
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
#include "configurator/core/raw_image.h"

namespace cli {

// The part of an open adapter and the words of a backup: the configurator's rules (raw_image.h).
using configurator::AdapterPart;
using configurator::ProbeAdapterPart;
using configurator::ReadPartForBackup;
using configurator::ReadWholeEeprom;

// Says that the part's size could not be told, why (the probe's reason, as a detail line) and how many
// words an image of it holds.
void PrintUnknownPart(std::ostream& err, const AdapterPart& part, std::size_t savedWords);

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
