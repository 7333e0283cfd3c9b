// Raw EEPROM images against an open adapter: the part its words show, every word of it for a backup, and
// the rules a restore keeps: which images fit the adapter, and whether the part holds the image afterwards.
// They return statuses; the front end words them.
#pragma once

#include <cstddef>
#include <functional>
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

// The writes of a restore: the image goes back word by word (FT_WriteEE) in two steps, as a descriptor
// write and its User Area write-back go: first as a descriptor write leaves it (the image with its User
// Area empty), then its User Area; each step writes only the words that differ, the checksum word last,
// so that between the steps the part holds a valid descriptor. A part whose size its words leave in doubt
// shows it at the first word written: a part of another size than the image gets that word back, and
// nothing is written.
struct ImageWriteResult {
  enum class Kind {
    Written,
    ReadFailed,   // FT_ReadEE of word `offset` failed
    WriteFailed,  // FT_WriteEE of word `offset` failed
    NotKept,      // word `offset` does not read back as written (`detail`: why)
    OtherSize,    // the first word written showed a part of `partWords` words, not the image's size
  } kind = Kind::Written;
  FT_STATUS status = FT_OK;
  std::size_t offset = 0;
  std::size_t partWords = 0;
  std::string detail;  // the library's detail of the failed call, or why the word was not kept
};

class ImageWrites {
 public:
  // `part` as probed for `check` (CheckImage: Fits); it learns the part's size from the first write.
  ImageWrites(adapter::AdapterLibrary& library, FT_HANDLE handle, AdapterPart& part, const ImageCheck& check,
              const adapter::eeprom::Image& image);
  // An image the part holds already is not written again.
  bool Anything() const { return now_ != image_; }
  // Both steps; `betweenSteps` runs after the first.
  ImageWriteResult Write(const std::function<void()>& betweenSteps);
  // Whether the part still holds every word it held before (after writes that did not all go through).
  bool Unchanged();

 private:
  FT_STATUS Read(unsigned address, std::uint16_t& word);
  FT_STATUS WriteWord(unsigned address, std::uint16_t word);
  FT_STATUS WriteStep(const adapter::eeprom::Image& target);
  ImageWriteResult Failure(FT_STATUS status) const;
  bool SettleSize(ImageWriteResult& result);

  adapter::AdapterLibrary& library_;
  FT_HANDLE handle_;
  AdapterPart& part_;
  const adapter::eeprom::Layout layout_;
  const adapter::eeprom::Image& image_;
  adapter::eeprom::Image described_;
  adapter::eeprom::Image now_;  // what the part holds, as far as the writes have gone
  std::size_t failedOffset_ = 0;
  std::string failedDetail_;
  bool wrote_ = false;  // the call that failed was a write, rather than a read
};

// Whether the part holds the image after a restore, told again from its words (`after`): a read-back of
// fewer words than the part has, or of a part smaller than the image, would see the words just written at
// their wrapped addresses and pass.
struct ImageVerification {
  enum class Kind { Matches, PartUnknown, PartDiffers, WordsDiffer } kind = Kind::Matches;
  std::vector<std::size_t> differing;  // WordsDiffer: the offsets, in order
};
ImageVerification VerifyImage(const AdapterPart& after, const adapter::eeprom::Image& image);

}  // namespace configurator
