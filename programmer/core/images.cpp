#include "programmer/core/images.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

#include "common/file_open.h"
#include "programmer/core/ids.h"
#include "programmer/core/intel_hex.h"
#include "programmer/core/texts.h"

namespace programmer {

namespace {

constexpr std::size_t kSavHeaderBytes = 512;
// An Intel HEX file of a whole image is a few kilobytes; a file is read into memory up to this size and
// one byte more, so that a larger Intel HEX file is noticed (and refused).
constexpr std::size_t kMaxIntelHexBytes = 4u << 20;

std::size_t ImageSize(ImageKind kind) {
  return kind == ImageKind::Program ? ImageState::kProgramBytes : ImageState::kDataBytes;
}

}  // namespace

std::string FileNameOf(const std::filesystem::path& path) {
  std::string text = path.string();
  const std::size_t slash = text.find_last_of("/\\");
  if (slash != std::string::npos) return text.substr(slash + 1);
  if (text.size() >= 2 && text[1] == ':' &&
      ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
    return text.substr(2);
  }
  return text;
}

namespace {

// The extension of the file name, dot included, with ASCII capitals made small; empty without a dot.
std::string LowerExtension(const std::filesystem::path& path) {
  const std::string name = FileNameOf(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string extension = name.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return extension;
}

}  // namespace

bool HasSavExtension(const std::filesystem::path& path) { return LowerExtension(path) == ".sav"; }

bool HasHexExtension(const std::filesystem::path& path) { return LowerExtension(path) == ".hex"; }

ConfigWord ComputeConfigWord(const OptionStates& options) {
  std::uint8_t low = 0x3F;
  std::uint8_t high = 0;
  if (options.rc) {
    low &= 0x07;
    high = 0;
  }
  if (options.xtalHigh) {
    low = (low & 0x07) | 0x38;
    high = 0;
  }
  if (options.xtalLow) {
    low = (low & 0x07) | 0xF8;
    high = 1;
  }
  if (options.internal) {
    low = (low & 0x07) | 0xC0;
    high = 1;
  }
  if (options.startupDelay) {
    low |= 0x07;
  } else {
    low &= 0xF8;
  }
  return ConfigWord{low, high};
}

void UpdateConfigWord(ProgrammerState& state, MainWindowServices& main) {
  OptionStates options;
  options.rc = main.IsOptionChecked(IDC_OSC_RC);
  options.internal = main.IsOptionChecked(IDC_OSC_INTERNAL);
  options.xtalHigh = main.IsOptionChecked(IDC_OSC_XTAL_HIGH);
  options.xtalLow = main.IsOptionChecked(IDC_OSC_XTAL_LOW);
  options.startupDelay = main.IsOptionChecked(IDC_STARTUP_DELAY);
  state.images.Config = ComputeConfigWord(options);
}

bool SelectImageFiles(ProgrammerState& state, MainWindowServices& main) {
  if (state.worker.Busy()) return false;
  ImageState& images = state.images;
  images.Given.reset();
  images.HaveProgramFile = true;
  images.HaveDataFile = true;
  auto program = main.ChooseFile(FileDialogKind::Program, images.ProgramFilePath);
  if (!program) {
    images.HaveProgramFile = false;
    images.HaveDataFile = false;
    images.TitleSuffix.clear();
    return true;
  }
  images.ProgramFilePath = *program;
  auto data = main.ChooseFile(FileDialogKind::Data, images.DataFilePath);
  if (!data) {
    images.HaveDataFile = false;
    images.TitleSuffix = "    " + FileNameOf(images.ProgramFilePath);
    return true;
  }
  images.DataFilePath = *data;
  images.TitleSuffix = "    " + FileNameOf(images.ProgramFilePath) + " / " + FileNameOf(images.DataFilePath);
  return true;
}

namespace {

// Why a "*.hex" file is not taken for Intel HEX.
std::string NotIntelHexReason(std::string_view content) {
  if (content.empty()) return "файл пуст";
  std::vector<std::uint8_t> scratch;
  const IntelHexResult hex = DecodeIntelHex(content, scratch);
  // A text that is not recognised always fails at its first record, so the line is known; the fallback
  // only guards the wording.
  if (hex.ok || hex.message.empty()) return "первая строка не является записью Intel HEX";
  return hex.line > 0 ? "строка " + std::to_string(hex.line) + ": " + hex.message : hex.message;
}

std::string Hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, value);
  return buffer;
}

}  // namespace

ImageReadResult ReadImageFile(const std::filesystem::path& path, ImageKind kind) {
  ImageReadResult result;
  const std::size_t size = ImageSize(kind);
  result.bytes.assign(size, 0xFF);

  // Never waited on: a FIFO or a device under the name (also one put there since the check before the
  // run) is refused at once; a folder or a file that cannot be opened is "Не найден файл".
  common::FileDescriptor file;
  const common::OpenResult opened = common::OpenRegularFile(path, O_RDONLY, file);
  result.opened = opened;
  if (opened.failure == common::OpenFailure::NotAFile && !S_ISDIR(opened.kind)) {
    result.status = ImageReadResult::Status::NotAFile;
    result.message = "Файл «" + path.string() + "» не прочитан: это " +
                     std::string(common::FileKindName(opened.kind, common::Language::Russian)) +
                     ", а образ читается только из обычного файла";
    return result;
  }
  if (!opened) {
    result.status = ImageReadResult::Status::NotFound;
    result.message = texts::kFileNotFound;
    return result;
  }
  // One byte more than an Intel HEX file may have, so that a larger one is noticed. A raw image uses at
  // most the first 2560 bytes. A failed read ends the content with what it delivered.
  std::string content;
  int readError = 0;
  common::ReadUpTo(file.Get(), kMaxIntelHexBytes + 1, content, readError);
  file.Reset();
  result.fileBytes = content.size();

  auto refuse = [&](std::string message) {
    result.status = ImageReadResult::Status::BadIntelHex;
    result.message = std::move(message);
    result.bytes.assign(size, 0xFF);
    result.configLow.reset();
    result.configHigh.reset();
    return result;
  };

  if (LooksLikeIntelHex(content)) {
    result.intelHex = true;
    if (content.size() > kMaxIntelHexBytes) {
      return refuse("Файл Intel HEX «" + FileNameOf(path) + "» слишком велик для образа");
    }
    // A program file may give the configuration word at addresses 0x800..0x801, just past the image.
    std::vector<std::uint8_t> image(kind == ImageKind::Program ? ImageState::kImageBytes : size, 0xFF);
    std::array<bool, ImageState::kImageBytes> supplied{};
    const IntelHexResult hex = DecodeIntelHex(content, image, std::span(supplied).first(image.size()));
    if (!hex.ok) {
      return refuse("Ошибка в файле Intel HEX «" + FileNameOf(path) + "», " +
                    (hex.line > 0 ? "строка " + std::to_string(hex.line) + ": " : std::string()) +
                    hex.message);
    }
    std::copy_n(image.begin(), size, result.bytes.begin());
    result.givenBytes = static_cast<std::size_t>(std::count(supplied.begin(), supplied.begin() + size, true));
    if (kind == ImageKind::Program) {
      if (supplied[ImageState::kProgramBytes]) result.configLow = image[ImageState::kProgramBytes];
      if (supplied[ImageState::kProgramBytes + 1]) result.configHigh = image[ImageState::kProgramBytes + 1];
    }
    return result;
  }

  // A file named as Intel HEX is never sent as raw bytes: what the user meant is not this content.
  if (HasHexExtension(path)) {
    return refuse("Файл «" + FileNameOf(path) +
                  "» назван как Intel HEX, но не является им: " + NotIntelHexReason(content));
  }

  // A raw image: the ".sav" header of a program file is skipped, then the image bytes follow.
  const std::size_t skip = kind == ImageKind::Program && HasSavExtension(path) ? kSavHeaderBytes : 0;
  result.skippedHeader = skip;
  if (content.size() > skip) {
    result.givenBytes = std::min(size, content.size() - skip);
    std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(skip), result.givenBytes, result.bytes.begin());
  }
  return result;
}

std::string ConfigWordObjection(const ImageReadResult& read, const std::filesystem::path& path,
                                ConfigWord options) {
  const bool lowDiffers = read.configLow && *read.configLow != options.low;
  const bool highDiffers = read.configHigh && *read.configHigh != options.high;
  if (!lowDiffers && !highDiffers) return {};
  std::string given;
  if (read.configLow && read.configHigh) {
    given = "задано слово конфигурации " + Hex(ConfigWord{*read.configLow, *read.configHigh}.Value(), 4) +
            " (адрес 0x800), а параметры задают " + Hex(options.Value(), 4);
  } else if (read.configLow) {
    given = "задан младший байт слова конфигурации " + Hex(*read.configLow, 2) +
            " (адрес 0x800), а параметры задают " + Hex(options.low, 2) + " (слово " +
            Hex(options.Value(), 4) + ")";
  } else {
    given = "задан старший байт слова конфигурации " + Hex(*read.configHigh, 2) +
            " (адрес 0x801), а параметры задают " + Hex(options.high, 2) + " (слово " +
            Hex(options.Value(), 4) + ")";
  }
  return "В файле «" + FileNameOf(path) + "» " + given +
         ". Слово конфигурации берётся из параметров: выберите их так, чтобы слова совпали, или уберите "
         "его из файла.";
}

namespace {

// The image of a chosen file: the one given ahead (UseReadImages), or the file read now.
ImageReadResult ChosenImage(const ImageState& images, ImageKind kind) {
  const bool program = kind == ImageKind::Program;
  if (images.Given) return program ? images.Given->program : images.Given->data;
  return ReadImageFile(program ? images.ProgramFilePath : images.DataFilePath, kind);
}

}  // namespace

bool UseReadImages(ProgrammerState& state, std::shared_ptr<const ReadImages> given) {
  if (state.worker.Busy() || !given) return false;
  ImageState& images = state.images;
  images.ProgramFilePath = given->programPath;
  images.HaveProgramFile = true;
  images.HaveDataFile = given->dataPath.has_value();
  if (given->dataPath) images.DataFilePath = *given->dataPath;
  images.Given = std::move(given);
  return true;
}

std::string CheckChosenImageFiles(const ProgrammerState& state) {
  const ImageState& images = state.images;
  using Status = ImageReadResult::Status;
  if (images.HaveProgramFile) {
    ImageReadResult r = ChosenImage(images, ImageKind::Program);
    if (r.status != Status::Ok && r.status != Status::NotFound) return r.message;
    if (std::string objection = ConfigWordObjection(r, images.ProgramFilePath, images.Config);
        !objection.empty()) {
      return objection;
    }
  }
  if (images.HaveProgramFile && images.HaveDataFile) {
    ImageReadResult r = ChosenImage(images, ImageKind::Data);
    if (r.status != Status::Ok && r.status != Status::NotFound) return r.message;
  }
  return {};
}

namespace {

bool LoadInto(ProgrammerState& state, ProgressServices& progress, const std::filesystem::path& path,
              ImageKind kind) {
  ImageReadResult r = ChosenImage(state.images, kind);
  // The file is read afresh here (unless its image was given) and may have changed since the check
  // before the run.
  std::string objection = r.status != ImageReadResult::Status::Ok ? r.message
                          : kind == ImageKind::Program ? ConfigWordObjection(r, path, state.images.Config)
                                                       : std::string();
  if (!objection.empty()) {
    // The box belongs to the progress window; once "Отмена" has closed it, nobody is there to see it.
    if (state.ProgressWindowOpen.load(std::memory_order_acquire)) progress.ShowError(objection);
    return false;
  }
  std::copy(r.bytes.begin(), r.bytes.end(), state.images.Image.begin());
  return true;
}

}  // namespace

bool LoadProgramImage(ProgrammerState& state, ProgressServices& progress) {
  if (!LoadInto(state, progress, state.images.ProgramFilePath, ImageKind::Program)) return false;
  state.images.Image[2048] = state.images.Config.low;
  state.images.Image[2049] = state.images.Config.high;
  return true;
}

bool LoadDataImage(ProgrammerState& state, ProgressServices& progress) {
  return LoadInto(state, progress, state.images.DataFilePath, ImageKind::Data);
}

}  // namespace programmer
