#include "programmer/core/images.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "programmer/core/ids.h"
#include "programmer/core/intel_hex.h"
#include "programmer/core/texts.h"

namespace programmer {

namespace {

constexpr std::size_t kSavHeaderBytes = 512;
// An Intel HEX file of a whole image is a few kilobytes; anything far larger is not read into memory.
constexpr std::size_t kMaxIntelHexBytes = 4u << 20;
constexpr std::size_t kProbeBytes = 64;

std::size_t ImageSize(ImageKind kind) {
  return kind == ImageKind::Program ? ImageState::kProgramBytes : ImageState::kDataBytes;
}

// Reads up to `count` bytes from the current position; a failed read counts as what it delivered.
std::size_t ReadSome(std::ifstream& file, std::uint8_t* into, std::size_t count) {
  file.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(count));
  return static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0));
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

bool HasSavExtension(const std::filesystem::path& path) {
  const std::string name = FileNameOf(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = name.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return extension == ".sav";
}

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

ImageReadResult ReadImageFile(const std::filesystem::path& path, ImageKind kind) {
  ImageReadResult result;
  const std::size_t size = ImageSize(kind);
  result.bytes.assign(size, 0xFF);

  std::error_code ec;
  std::ifstream file;
  if (!std::filesystem::is_directory(path, ec)) file.open(path, std::ios::binary);
  if (!file.is_open()) {
    result.status = ImageReadResult::Status::NotFound;
    result.message = texts::kFileNotFound;
    return result;
  }

  char probe[kProbeBytes];
  file.read(probe, sizeof probe);
  const auto probed = static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0));
  if (LooksLikeIntelHex(std::string_view(probe, probed))) {
    result.intelHex = true;
    file.clear();
    file.seekg(0);
    std::string content;
    char chunk[4096];
    while (file.read(chunk, sizeof chunk), file.gcount() > 0) {
      content.append(chunk, static_cast<std::size_t>(file.gcount()));
      if (content.size() > kMaxIntelHexBytes) {
        result.status = ImageReadResult::Status::BadIntelHex;
        result.message = "Файл Intel HEX «" + FileNameOf(path) + "» слишком велик для образа";
        return result;
      }
    }
    IntelHexResult hex = DecodeIntelHex(content, result.bytes);
    if (!hex.ok) {
      result.bytes.assign(size, 0xFF);
      result.status = ImageReadResult::Status::BadIntelHex;
      result.message = "Ошибка в файле Intel HEX «" + FileNameOf(path) + "», строка " +
                       std::to_string(hex.line) + ": " + hex.message;
    }
    return result;
  }

  // A raw image: the ".sav" header of a program file is skipped, then the image bytes follow.
  file.clear();
  file.seekg(0);
  if (kind == ImageKind::Program && HasSavExtension(path)) {
    std::uint8_t header[kSavHeaderBytes];
    ReadSome(file, header, sizeof header);
  }
  const std::size_t n = file ? ReadSome(file, result.bytes.data(), size) : 0;
  std::fill(result.bytes.begin() + static_cast<std::ptrdiff_t>(n), result.bytes.end(), 0xFF);
  return result;
}

std::string CheckChosenImageFiles(const ProgrammerState& state) {
  const ImageState& images = state.images;
  if (images.HaveProgramFile) {
    ImageReadResult r = ReadImageFile(images.ProgramFilePath, ImageKind::Program);
    if (r.status == ImageReadResult::Status::BadIntelHex) return r.message;
  }
  if (images.HaveProgramFile && images.HaveDataFile) {
    ImageReadResult r = ReadImageFile(images.DataFilePath, ImageKind::Data);
    if (r.status == ImageReadResult::Status::BadIntelHex) return r.message;
  }
  return {};
}

namespace {

bool LoadInto(ProgrammerState& state, ProgressServices& progress, const std::filesystem::path& path,
              ImageKind kind) {
  ImageReadResult r = ReadImageFile(path, kind);
  if (r.status != ImageReadResult::Status::Ok) {
    // The box belongs to the progress window; once "Отмена" has closed it, nobody is there to see it.
    if (state.ProgressWindowOpen.load(std::memory_order_acquire)) progress.ShowError(r.message);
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
