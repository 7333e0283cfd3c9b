/*
 * Carries a raw EEPROM image between a file and an open adapter. Everything starts from an
 * `AdapterPart`, the probe's record of the part: a backup completes the words the probe has read,
 * and `CheckImage` judges an image against it. The layout and User Area size found by that check
 * feed `ImageWrites`, which keeps in `now_` a copy of the part's words and takes from it what is
 * still to be written. Verification needs a probe made after the writes, because the old one
 * describes the part as it was before them.
 */
#include "configurator/core/raw_image.h"

#include "adapter/chips.h"
#include "configurator/core/configurator.h"

namespace configurator {

namespace ee = adapter::eeprom;

namespace {

// Reads words `first` .. image.size()-1 with FT_ReadEE into `image`. A failing word ends the read: its
// status, and its offset in `failedOffset`.
FT_STATUS ReadWords(adapter::AdapterLibrary& library, FT_HANDLE handle, std::size_t first, ee::Image& image,
                    std::size_t& failedOffset) {
  // The caller gives `image` its full size beforehand. With `first` equal to that size nothing is
  // read and the result is FT_OK.
  for (std::size_t offset = first; offset < image.size(); ++offset) {
    WORD word = 0;
    const FT_STATUS status = library.FT_ReadEE(handle, static_cast<DWORD>(offset), &word);
    if (status != FT_OK) {
      failedOffset = offset;
      return status;
    }
    image[offset] = word;
  }
  return FT_OK;
}

}  // namespace

FT_STATUS ProbeAdapterPart(adapter::AdapterLibrary& library, FT_HANDLE handle, DWORD deviceType,
                           AdapterPart& part, std::size_t& failedOffset) {
  // Starting from an empty part leaves `chip` unset for a type the codec does not know and drops
  // the results of an earlier probe.
  part = AdapterPart{};
  ee::Chip chip;
  if (!ee::ChipForDeviceType(deviceType, chip)) {
    // A chip whose EEPROM is not laid out: the words every chip has.
    const std::size_t words = adapter::DefaultEepromWords(deviceType);
    part.probe.reads = words;
    const FT_STATUS status = ReadWholeEeprom(library, handle, words, part.probe.all, failedOffset);
    // This runs after a failed read too, when the words from the failing one on are still zero, so
    // the caller has to look at the status before it uses the probe.
    part.probe.Settle(words);
    return status;
  }
  part.chip = chip;
  const ee::WordReader read = [&](unsigned address, std::uint16_t& word) {
    WORD value = 0;
    const FT_STATUS status = library.FT_ReadEE(handle, address, &value);
    if (status != FT_OK) {
      failedOffset = address;
      return status;
    }
    word = value;
    // The lambda's return type is deduced, so both returns must have the type FT_STATUS; the cast
    // gives this one that type.
    return static_cast<FT_STATUS>(FT_OK);
  };
  return ee::ProbePart(chip, read, part.probe);
}

FT_STATUS ReadPartForBackup(adapter::AdapterLibrary& library, FT_HANDLE handle, const AdapterPart& part,
                            ee::Image& image, std::size_t& failedOffset) {
  const std::size_t words = part.Words() != 0 ? part.Words() : ee::k93C66Words;
  image = part.probe.image;
  // The probe may have read as many words as the backup needs, or more; the surplus is cut off and
  // the adapter is not read again.
  if (image.size() >= words) {
    image.resize(words);
    return FT_OK;
  }
  // Taken before the resize, which would hide how far the probe got. With 64 words probed on a
  // 128-word part, `first` is 64 and only words 64 to 127 are read.
  const std::size_t first = image.size();
  image.resize(words);
  return ReadWords(library, handle, first, image, failedOffset);
}

FT_STATUS ReadWholeEeprom(adapter::AdapterLibrary& library, FT_HANDLE handle, std::size_t count,
                          ee::Image& image, std::size_t& failedOffset) {
  // On a failure the words from the failing offset on stay 0, which looks like data; only the
  // status tells the difference.
  image.assign(count, 0);
  return ReadWords(library, handle, 0, image, failedOffset);
}

bool RestoreSupported(DWORD deviceType) {
  ee::Chip chip;
  return ee::ChipForDeviceType(deviceType, chip);
}

ImageCheck CheckImage(DWORD deviceType, const AdapterPart& part, const ee::Image& image) {
  ImageCheck check;
  ee::Chip chip;
  if (!ee::ChipForDeviceType(deviceType, chip)) {
    check.fit = ImageFit::WrongSize;
    return check;
  }
  // The layout follows from the image's size, not the part's, so an image can be judged even while
  // the part's size is unknown. A 128-word image for a part known to have 64 words ends below as
  // WrongSize.
  check.layout = ee::LayoutForPart(chip, image.size());
  const ee::Layout& layout = check.layout;
  const bool sizeKnown = part.Words() != 0;
  if (!layout.Valid() || layout.words != image.size() || (sizeKnown && image.size() != part.Words())) {
    check.fit = ImageFit::WrongSize;
    return check;
  }
  // Comes after the size test, so that the layout and the image agree on the number of words.
  if (!ee::ChecksumValid(layout, image)) {
    check.fit = ImageFit::BadChecksum;
    return check;
  }
  // A part whose size its words do not show: a blank one is about to be programmed anyway, and the image,
  // naming its own part, says which layout is meant; the first word written shows whether the part is
  // that size. Anything else on such a part would be written blind.
  if (!sizeKnown) {
    if (!part.probe.blank) {
      check.fit = ImageFit::PartUnknown;
      return check;
    }
    if (!ee::NamesItsPart(layout, image)) {
      check.fit = ImageFit::NamesNoPart;
      return check;
    }
  }
  // The chip type an image was made for is its bcdDevice word (the chip table's: AM 0x0200, BM 0x0400,
  // FT2232C 0x0500): AM and BM images are of one size, and one programmed onto the other type reads back
  // different.
  check.bcdDevice = image[3];
  const adapter::ChipInfo* made = adapter::FindChipByBcdDevice(check.bcdDevice);
  if (made == nullptr || made->formName.empty() || made->formName != DeviceTypeName(deviceType)) {
    check.fit = ImageFit::OtherChip;
    return check;
  }
  ee::Descriptor descriptor;
  // Decoded for the status alone; the descriptor itself is dropped.
  check.status = ee::Decode(layout, image, descriptor);
  if (check.status != FT_OK) {
    check.fit = ImageFit::NotADescriptor;
    return check;
  }
  ee::UserAreaPlace place;
  // An image without a User Area still fits. Its `userAreaSize` stays 0, and `ImageWrites` then
  // has the same target for both steps.
  if (ee::FindUserArea(layout, image, place) == FT_OK && place.size > 0) {
    check.userAreaSize = place.size;
    check.userArea.resize(place.size);
    DWORD count = 0;
    ee::ReadUserArea(layout, image, check.userArea.data(), static_cast<DWORD>(check.userArea.size()), &count);
    // `userArea` shrinks to the bytes delivered while `userAreaSize` keeps the whole area: 10
    // bytes read from an area of 40 give 10 and 40.
    check.userArea.resize(count);
  }
  return check;
}

// Keeps references to the library, the part and the image, so all three must outlive this object.
// `probe.all` must hold at least as many words as the image, since `now_` is copied from its
// beginning.
ImageWrites::ImageWrites(adapter::AdapterLibrary& library, FT_HANDLE handle, AdapterPart& part,
                         const ImageCheck& check, const ee::Image& image)
    : library_(library),
      handle_(handle),
      part_(part),
      layout_(check.layout),
      image_(image),
      described_(image),
      now_(part.probe.all.begin(), part.probe.all.begin() + static_cast<std::ptrdiff_t>(image.size())) {
  if (check.userAreaSize > 0) {
    std::vector<UCHAR> empty(check.userAreaSize, 0);
    ee::WriteUserArea(layout_, described_, empty.data(), static_cast<DWORD>(empty.size()));
  }
}

ImageWriteResult ImageWrites::Write(const std::function<void()>& betweenSteps) {
  ImageWriteResult result;
  // Settling the size already writes one word. If it fails, `result` is filled in and neither step
  // runs.
  if (part_.probe.SizeInDoubt() && !SettleSize(result)) return result;
  FT_STATUS status = WriteStep(described_);
  if (status == FT_OK) {
    if (betweenSteps) betweenSteps();
    // Works out its differences from `now_` as the first step left it, so only what sets `image_`
    // apart from `described_` is written here.
    status = WriteStep(image_);
  }
  return status != FT_OK ? Failure(status) : result;
}

bool ImageWrites::Unchanged() {
  ee::Image held;
  std::size_t offset = 0;
  // The comparison is with the probe's words and not with `now_`, which moves along with the
  // writes. A failing read counts as changed.
  return ReadWholeEeprom(library_, handle_, part_.probe.all.size(), held, offset) == FT_OK &&
         held == part_.probe.all;
}

FT_STATUS ImageWrites::Read(unsigned address, std::uint16_t& word) {
  WORD value = 0;
  const FT_STATUS s = library_.FT_ReadEE(handle_, address, &value);
  if (s != FT_OK) {
    failedOffset_ = address;
    failedDetail_ = library_.LastErrorText();
  }
  word = value;
  return s;
}

FT_STATUS ImageWrites::WriteWord(unsigned address, std::uint16_t word) {
  const FT_STATUS s = library_.FT_WriteEE(handle_, address, word);
  if (s != FT_OK) {
    failedOffset_ = address;
    failedDetail_ = library_.LastErrorText();
    // Set only when the write call itself fails. `Failure` picks the result's kind by it, and
    // `SettleSize` uses it to recognise a word that was written but did not stay.
    wrote_ = true;
  }
  return s;
}

FT_STATUS ImageWrites::WriteStep(const ee::Image& target) {
  for (const std::size_t k : ee::WriteOrder(layout_, now_, target)) {
    if (const FT_STATUS s = WriteWord(static_cast<unsigned>(k), target[k]); s != FT_OK) return s;
    // Recorded word by word, so that after a failure `now_` still shows how far the writes got.
    now_[k] = target[k];
  }
  return FT_OK;
}

ImageWriteResult ImageWrites::Failure(FT_STATUS status) const {
  ImageWriteResult result;
  result.kind = wrote_ ? ImageWriteResult::Kind::WriteFailed : ImageWriteResult::Kind::ReadFailed;
  result.status = status;
  result.offset = failedOffset_;
  result.detail = failedDetail_;
  return result;
}

bool ImageWrites::SettleSize(ImageWriteResult& result) {
  // When the part already equals `described_`, only the User Area is left to write and the trial
  // word has to come from `image_`. If the part equals `image_` as well, there is no first word
  // for `front()` to return, so `Write` is to be called only when `Anything()` is true.
  const ee::Image& target = ee::WriteOrder(layout_, now_, described_).empty() ? image_ : described_;
  const std::size_t first = ee::WriteOrder(layout_, now_, target).front();
  std::size_t partWords = 0;
  ee::PartProbe& probe = part_.probe;
  const FT_STATUS status =
      ee::SizeByFirstWrite([this](unsigned a, std::uint16_t& w) { return Read(a, w); },
                           [this](unsigned a, std::uint16_t w) { return WriteWord(a, w); }, probe, first,
                           target[first], image_.size(), partWords);
  // With `wrote_` still false no write call has failed, so this status means that the word did not
  // read back as written.
  if (status == FT_EEPROM_WRITE_FAILED && !wrote_) {
    result.kind = ImageWriteResult::Kind::NotKept;
    result.status = status;
    result.offset = first;
    result.detail = probe.reason;
  } else if (status != FT_OK) {
    result = Failure(status);
  } else if (partWords != image_.size()) {
    result.kind = ImageWriteResult::Kind::OtherSize;
    result.partWords = partWords;
  } else {
    // The trial word is one the restore needs, so it stays, and the steps that follow count it
    // among the words the part holds.
    now_[first] = target[first];
    return true;
  }
  return false;
}

ImageVerification VerifyImage(const AdapterPart& after, const ee::Image& image) {
  ImageVerification verification;
  // The sizes must agree before the loop, which indexes the probed words by the image's offsets.
  if (after.Words() != image.size()) {
    verification.kind =
        after.Words() == 0 ? ImageVerification::Kind::PartUnknown : ImageVerification::Kind::PartDiffers;
    return verification;
  }
  for (std::size_t k = 0; k < image.size(); ++k) {
    if (after.probe.image[k] != image[k]) verification.differing.push_back(k);
  }
  if (!verification.differing.empty()) verification.kind = ImageVerification::Kind::WordsDiffer;
  return verification;
}

}  // namespace configurator
