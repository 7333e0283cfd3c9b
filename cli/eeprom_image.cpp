/*
 * Converts EEPROM images between 16-bit words and little-endian bytes, and moves those bytes to
 * and from files, a stream and the backup folder. ToBytes serves all three ways out, and
 * LoadImageFile is its inverse. Failures come back as a false or empty result with a Russian
 * message in error. Loading checks only the size; whether an image suits an adapter is decided by
 * the restore command.
 */
#include "cli/eeprom_image.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <ostream>
#include <span>

#include "cli/detail.h"
#include "common/file_messages.h"
#include "common/file_write.h"

namespace cli {

namespace {

constexpr std::size_t kLargestImageBytes = 512;

// Low byte first, whatever the host's byte order: the word 0x0403 becomes 03 04.
std::vector<unsigned char> ToBytes(const adapter::eeprom::Image& image) {
  std::vector<unsigned char> bytes;
  bytes.reserve(image.size() * 2);
  for (const std::uint16_t word : image) {
    bytes.push_back(static_cast<unsigned char>(word & 0xFF));
    bytes.push_back(static_cast<unsigned char>(word >> 8));
  }
  return bytes;
}

// A file-name-safe form of an adapter description: letters, digits, '.', '-' and '_' are kept, anything
// else (blanks, slashes, control characters) becomes '_'.
std::string SafeName(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    out += keep ? c : '_';
    // Caps the name at 40 characters; the underscore put before a leading dot below can make it
    // 41.
    if (out.size() == 40) break;
  }
  if (out.empty() || out[0] == '.') out.insert(out.begin(), '_');
  return out;
}

}  // namespace

void PrintUnknownPart(std::ostream& err, const AdapterPart& part, std::size_t savedWords) {
  err << "Размер EEPROM адаптера не определён: сохранены все " << savedWords << " слов\n";
  PrintDetail(err, part.probe.reason);
}

bool SaveImageFile(const std::filesystem::path& path, const adapter::eeprom::Image& image,
                   std::string& error) {
  const std::vector<unsigned char> bytes = ToBytes(image);
  const common::WriteResult written =
      common::WriteFileWhole(path, std::as_bytes(std::span(bytes)), common::WriteOptions{});
  if (!written) error = common::DescribeWriteFailure(written, path, common::Language::Russian);
  return static_cast<bool>(written);
}

bool WriteImageStream(std::ostream& out, const adapter::eeprom::Image& image, std::string& error) {
  // Comparing buffers tells whether this stream is standard output; isatty alone would also refuse
  // an image bound for another stream while the program runs in a terminal.
  if (out.rdbuf() == std::cout.rdbuf() && ::isatty(STDOUT_FILENO)) {
    error = "стандартный вывод — терминал: образ EEPROM выводится только в канал или файл";
    return false;
  }
  const std::vector<unsigned char> bytes = ToBytes(image);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Flushed before the test, so that a write error held back by buffering still counts as a
  // failure.
  out.flush();
  if (!out) {
    error = "ошибка записи в стандартный вывод";
    return false;
  }
  return true;
}

bool LoadImageFile(const std::filesystem::path& path, adapter::eeprom::Image& image, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "не удалось открыть файл \"" + path.string() + "\"";
    return false;
  }
  std::vector<unsigned char> bytes;
  char buffer[256];
  // A short last read sets the fail state but still delivers bytes, which gcount reveals: 300
  // bytes arrive as 256 and then 44. The size test inside the loop stops an oversized file after a
  // few blocks instead of reading it whole.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    if (bytes.size() > kLargestImageBytes) {
      error = "файл \"" + path.string() + "\" больше любого образа EEPROM (" +
              std::to_string(kLargestImageBytes) + " байт)";
      return false;
    }
  }
  if (in.bad()) {
    error = "ошибка чтения файла \"" + path.string() + "\"";
    return false;
  }
  if (bytes.empty() || bytes.size() % 2 != 0) {
    error = "файл \"" + path.string() + "\" не является образом EEPROM: " + std::to_string(bytes.size()) +
            " байт";
    return false;
  }
  // The caller's image is replaced only here, after every check has passed; a refused file leaves
  // it as it was.
  image.assign(bytes.size() / 2, 0);
  for (std::size_t k = 0; k < image.size(); ++k) {
    image[k] = static_cast<std::uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
  }
  return true;
}

std::filesystem::path SaveBackup(const adapter::eeprom::Image& image, int adapterIndex,
                                 const std::string& description, std::string& error) {
  const std::filesystem::path dir = BackupDirectory(error);
  if (dir.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    error = "не удалось создать каталог \"" + dir.string() + "\": " + ec.message();
    return {};
  }
  // The backups hold the adapters' serial numbers: keep the folder to its owner.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);

  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  // The time stamp counts whole seconds, so two backups of one adapter within a second share this
  // stem; the loop below tells them apart.
  const std::string stem =
      std::string(stamp) + "-adapter" + std::to_string(adapterIndex) + "-" + SafeName(description);

  // Each name is taken only when it does not exist yet (the helper's exclusive write links the finished
  // temporary file to it): an existing backup is never replaced and no half-written file ever carries a
  // backup's name. The folder is the suite's own, so temporaries any earlier run left there are cleared.
  common::WriteOptions options;
  options.mode = 0600;
  options.exclusive = true;
  options.ownFolder = true;
  const std::vector<unsigned char> bytes = ToBytes(image);
  // Tries the plain stem, then "-2" up to "-999". The exclusive write itself detects a taken name,
  // so no separate existence test can go stale before the file is created.
  for (int n = 1; n < 1000; ++n) {
    const std::filesystem::path candidate =
        dir / (n == 1 ? stem + ".bin" : stem + "-" + std::to_string(n) + ".bin");
    const common::WriteResult result =
        common::WriteFileWhole(candidate, std::as_bytes(std::span(bytes)), options);
    if (result) return candidate;
    // Only a taken name is worth another try; any other failure ends the search and is reported.
    if (result.failure != common::WriteFailure::Exists) {
      error = "не удалось сохранить резервную копию: " +
              common::DescribeWriteFailure(result, candidate, common::Language::Russian);
      return {};
    }
  }
  error = "не удалось подобрать имя для резервной копии в \"" + dir.string() + "\"";
  return {};
}

}  // namespace cli
