// Raw EEPROM images against an open adapter: the part its words show, every word of it for a backup, and
// the rules a restore keeps: which images fit the adapter, and whether the part holds the image afterwards.
// They return statuses; the front end words them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "adapter/adapter_library.h"
#include "adapter/eeprom/codec.h"
#include "adapter/eeprom/part_probe.h"

namespace configurator {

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

// Reads words 0 .. count-1 with FT_ReadEE. Any failing word ends the read: returns that status and puts
// the offset into `failedOffset`.
FT_STATUS ReadWholeEeprom(adapter::AdapterLibrary& library, FT_HANDLE handle, std::size_t count,
                          adapter::eeprom::Image& image, std::size_t& failedOffset);

// Whether images of the adapter type can be restored at all (the codec lays out its EEPROM).
bool RestoreSupported(DWORD deviceType);

// Whether an image fits the adapter it is to be restored onto, in the order a restore checks it.
enum class ImageFit {
  Fits,
  WrongSize,       // not the size of any of the chip's parts, or not the size of this part
  BadChecksum,     // the image's checksum word does not match its words
  PartUnknown,     // the part's size cannot be told and it is not blank: writing would be blind
  NamesNoPart,     // onto a blank part of unknown size, an image that does not name its part
  OtherChip,       // made for another chip type (its bcdDevice word)
  NotADescriptor,  // the codec cannot read the descriptor out of it (`status`)
};

struct ImageCheck {
  ImageFit fit = ImageFit::Fits;
  adapter::eeprom::Layout layout;  // the image's layout on the adapter's chip
  WORD bcdDevice = 0;              // OtherChip: the image's bcdDevice word
  FT_STATUS status = FT_OK;        // NotADescriptor: the codec's status
  std::vector<UCHAR> userArea;     // Fits: the image's User Area (up to the area's size)
  std::size_t userAreaSize = 0;    // Fits: the size of the image's User Area
};

// Checks `image` against the adapter of `deviceType` (RestoreSupported) whose part `part` shows.
ImageCheck CheckImage(DWORD deviceType, const AdapterPart& part, const adapter::eeprom::Image& image);

// Whether the part holds the image after a restore, told again from its words (`after`): a read-back of
// fewer words than the part has, or of a part smaller than the image, would see the words just written at
// their wrapped addresses and pass.
struct ImageVerification {
  enum class Kind { Matches, PartUnknown, PartDiffers, WordsDiffer } kind = Kind::Matches;
  std::vector<std::size_t> differing;  // WordsDiffer: the offsets, in order
};
ImageVerification VerifyImage(const AdapterPart& after, const adapter::eeprom::Image& image);

}  // namespace configurator
