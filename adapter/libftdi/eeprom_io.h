// The EEPROM through the chip's own word requests: libftdi writes only above word 0x80 and only on a
// 93C66, so every word goes through requests 0x90 (read), 0x91 (write) and 0x92 (erase all).
#pragma once

#include <ftdi.h>

#include <cstdint>
#include <functional>
#include <string>

#include "adapter/details.h"
#include "adapter/eeprom/codec.h"
#include "adapter/eeprom/part_probe.h"

namespace adapter::libftdi {

// One word; 0 or a libusb error. The part wraps an address beyond its size round by itself.
int ReadWord(ftdi_context* ctx, unsigned address, std::uint16_t& word);
int WriteWord(ftdi_context* ctx, unsigned address, std::uint16_t word);

// The steps the EEPROM operations share; each failure leaves its detail for the calling thread.
struct EepromSession {
  ThreadDetails& errors;
  ftdi_context* ctx;
  eeprom::Chip chip;
  int usbError = 0;  // the libusb error of the transfer that failed
  eeprom::WordReader Reader();
  eeprom::WordWriter Writer();
  void TransferFailed(const std::string& what);
  // Tells the part's size from its words: no writes.
  FT_STATUS Probe(eeprom::PartProbe& probe);
  // The part's image and layout for reading; a part whose size is unknown holds nothing readable.
  FT_STATUS ReadImage(eeprom::Layout& layout, eeprom::Image& image);
  // The probed part's layout for programming. A part whose size is unknown is refused before anything is
  // written, unless it is blank: then markers written and put back tell its size.
  FT_STATUS LayoutToProgram(eeprom::PartProbe& probe, bool sizeBlankPart, eeprom::Layout& layout);
  // Makes the image meant from the part's layout and its current words; anything but FT_OK refuses the
  // change (with its detail set) before a word is written.
  using Plan = std::function<FT_STATUS(const eeprom::Layout& layout, const eeprom::Image& current,
                                       eeprom::Image& meant)>;
  // A change of the probed part (its layout valid): the image `plan` makes is programmed. On a part whose
  // size the reads left in doubt the first word written tells the size (eeprom::SizeByFirstWrite); a part
  // bigger than it read as gets that word back, and the change is planned again on the part's own layout.
  FT_STATUS Change(eeprom::PartProbe& probe, const Plan& plan);
  // Writes the words of `meant` that differ from `current`, the checksum word last (the chip takes the
  // image only once the checksum matches), then reads the whole image back.
  FT_STATUS Program(const eeprom::Layout& layout, const eeprom::Image& current, const eeprom::Image& meant);
  // One read-back of the whole image, compared with the image meant. A per-word read-back right after
  // each write would not do: on a part smaller than assumed a write wraps onto a lower word and reads
  // back as written, while the word it overwrote shows only here.
  FT_STATUS Verify(const eeprom::Image& meant, FT_STATUS failure);
};

}  // namespace adapter::libftdi
