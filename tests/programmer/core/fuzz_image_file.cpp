// libFuzzer target for reading image files as the programmer does (ReadImageFile over a real file in a
// temporary folder under TMPDIR). The first byte picks the file name (".hex" in any case, ".sav" in any
// case, another extension, none), the image kind, whether the records of the content get a matching
// length field and a valid checksum, and with the second byte the options' configuration word; the rest
// is the file's content.
// Checked for every input:
//  - the result always has the image's size; Ok exactly when there is no message; a refusal leaves all
//    bytes 0xFF and no configuration bytes; an existing file is never "not found";
//  - content the probe takes for Intel HEX is decoded (the same verdict, bytes and configuration bytes as
//    the decoder gives); other content is the raw image (".sav" header skipped for a program file), except
//    under a ".hex" name, where it is refused with the file named;
//  - only a program file gives configuration bytes, and the objection is raised exactly when they differ
//    from the options' word;
//  - reading the same file again gives the same result.
// Built and run by scripts/fuzz.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "programmer/core/images.h"
#include "programmer/core/intel_hex.h"
#include "tests/fuzz_support.h"

using namespace programmer;
using fuzz_support::MendRecords;

namespace {

// One folder for the whole run, removed at exit.
class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "q7-fuzz-image-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const char* const kNames[8] = {"prog.hex", "PROG.HEX", "prog.Hex", "prog.sav",
                               "PROG.SAV", "prog.bin", "prog",     "prog.hex.bin"};

bool Same(const ImageReadResult& a, const ImageReadResult& b) {
  return a.status == b.status && a.intelHex == b.intelHex && a.bytes == b.bytes &&
         a.configLow == b.configLow && a.configHigh == b.configHigh && a.message == b.message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Folder folder;
  if (size < 2) return 0;
  const std::uint8_t selector = data[0];
  const std::string name = kNames[selector & 7];
  const ImageKind kind = selector & 8 ? ImageKind::Data : ImageKind::Program;
  // The options' word: the second byte is its low byte, the high byte is 0 or 1.
  const ConfigWord options{data[1], static_cast<std::uint8_t>(selector & 32 ? 1 : 0)};
  std::string content(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (selector & 16) MendRecords(content);

  const std::filesystem::path path = folder.path() / name;
  {
    // A new file each time: rewriting one in place makes some file systems flush it to disk at close.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    FUZZ_CHECK(out.good());
  }

  const ImageReadResult r = ReadImageFile(path, kind);
  const std::size_t imageSize = kind == ImageKind::Program ? 2048 : 64;
  FUZZ_CHECK(r.bytes.size() == imageSize);
  FUZZ_CHECK(r.status != ImageReadResult::Status::NotFound);
  FUZZ_CHECK((r.status == ImageReadResult::Status::Ok) == r.message.empty());
  if (r.status != ImageReadResult::Status::Ok) {
    FUZZ_CHECK(std::all_of(r.bytes.begin(), r.bytes.end(), [](std::uint8_t b) { return b == 0xFF; }));
    FUZZ_CHECK(!r.configLow && !r.configHigh);
    FUZZ_CHECK(r.message.find(name) != std::string::npos);
  }
  if (kind == ImageKind::Data) FUZZ_CHECK(!r.configLow && !r.configHigh);

  const bool looks = LooksLikeIntelHex(content);
  FUZZ_CHECK(r.intelHex == looks);
  if (looks) {
    std::vector<std::uint8_t> image(kind == ImageKind::Program ? 2050 : 64, 0xFF);
    std::unique_ptr<bool[]> supplied(new bool[image.size()]());
    const IntelHexResult hex = DecodeIntelHex(content, image, std::span(supplied.get(), image.size()));
    FUZZ_CHECK(hex.ok == (r.status == ImageReadResult::Status::Ok));
    if (hex.ok) {
      FUZZ_CHECK(std::equal(r.bytes.begin(), r.bytes.end(), image.begin()));
      if (kind == ImageKind::Program) {
        FUZZ_CHECK(r.configLow == (supplied[2048] ? std::optional<std::uint8_t>(image[2048]) : std::nullopt));
        FUZZ_CHECK(r.configHigh ==
                   (supplied[2049] ? std::optional<std::uint8_t>(image[2049]) : std::nullopt));
      }
    }
  } else if (HasHexExtension(path)) {
    FUZZ_CHECK(r.status == ImageReadResult::Status::BadIntelHex);
    FUZZ_CHECK(r.message.rfind("Файл «" + name + "» назван как Intel HEX, но не является им: ", 0) == 0);
  } else {
    FUZZ_CHECK(r.status == ImageReadResult::Status::Ok && !r.configLow && !r.configHigh);
    const std::size_t skip = kind == ImageKind::Program && HasSavExtension(path) ? 512 : 0;
    for (std::size_t i = 0; i < imageSize; ++i) {
      const std::uint8_t expected =
          skip + i < content.size() ? static_cast<std::uint8_t>(content[skip + i]) : std::uint8_t{0xFF};
      FUZZ_CHECK(r.bytes[i] == expected);
    }
  }

  const std::string objection = ConfigWordObjection(r, path, options);
  const bool differs =
      (r.configLow && *r.configLow != options.low) || (r.configHigh && *r.configHigh != options.high);
  FUZZ_CHECK(objection.empty() == !differs);
  if (differs) FUZZ_CHECK(objection.find("«" + name + "»") != std::string::npos);

  FUZZ_CHECK(Same(ReadImageFile(path, kind), r));
  return 0;
}
