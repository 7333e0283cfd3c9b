// The raw image commands: every word of the part is read for a backup; a restore checks the image against
// the adapter, writes back every word that differs (FT_WriteEE), and compares every word read back.
#include "cli/eeprom_image_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "adapter/eeprom/codec.h"
#include "cli/change_step.h"
#include "cli/commands.h"
#include "cli/detail.h"
#include "cli/eeprom_image.h"
#include "cli/signals.h"
#include "common/file_open.h"
#include "configurator/core/configurator.h"

namespace cli {
namespace {

// The chip type an image was made for, by its bcdDevice word (the chip table's), as the status bar names
// types; a bcdDevice of no type the form knows is named as it stands.
std::string ImageChipName(WORD bcdDevice) {
  const adapter::ChipInfo* row = adapter::FindChipByBcdDevice(bcdDevice);
  if (row != nullptr && !row->formName.empty()) return std::string(row->formName);
  char text[48];
  std::snprintf(text, sizeof text, "неизвестного (bcdDevice %.4X)", static_cast<unsigned>(bcdDevice));
  return text;
}

// The sizes of the images a chip's parts hold: "128 байт", "128, 256 или 512 байт".
std::string ImageSizes(const adapter::EepromRules& rules) {
  std::string text;
  for (std::size_t i = 0; i < rules.layouts.size(); ++i) {
    if (i > 0) text += i + 1 == rules.layouts.size() ? " или " : ", ";
    text += std::to_string(rules.layouts[i].words * 2);
  }
  return text + " байт";
}

// "EEPROM адаптера (93C46, 128 байт) не того размера, что образ (256 байт)".
std::string SizeMismatchText(std::size_t partWords, std::size_t imageWords) {
  return "EEPROM адаптера (" + std::string(adapter::eeprom::PartName(partWords)) + ", " +
         std::to_string(partWords * 2) + " байт) не того размера, что образ (" +
         std::to_string(imageWords * 2) + " байт)";
}

namespace ee = adapter::eeprom;

// The image file of a restore: a file that cannot be opened is a usage error, as a missing one is; one
// that is no image fails. Only a regular file is opened, without waiting: a FIFO is refused, never read.
int LoadRestoreImage(Console& console, const std::filesystem::path& file, ee::Image& image) {
  common::FileDescriptor probe;
  if (const common::OpenResult opened = common::OpenRegularFile(file, O_RDONLY, probe); !opened) {
    console.err << (opened.failure == common::OpenFailure::NotAFile
                        ? common::DescribeOpenFailure(opened, file, common::Language::English)
                        : file.string() + ": cannot be read (" + std::strerror(opened.errorNumber) + ")")
                << '\n';
    return kUsage;
  }
  probe.Reset();
  std::string error;
  if (!LoadImageFile(file, image, error)) {
    console.err << "ERROR: " << error << '\n';
    return kFailure;
  }
  return kDone;
}

// Tells the adapter's part from the words it holds; false after the box naming the word that could not be
// read.
bool ProbePart(Session& session, AdapterPart& part) {
  std::size_t failedOffset = 0;
  const FT_STATUS status =
      ProbeAdapterPart(session.Library(), session.Handle(), session.DeviceType(), part, failedOffset);
  if (status == FT_OK) return true;
  session.ShowError("Ошибка при чтении слова " + std::to_string(failedOffset) + " EEPROM", status);
  return false;
}

// The image must be one of this adapter's type, of its part's size, and intact: a wrong file is refused
// before anything is written (configurator::CheckImage), with the reason said here.
int CheckRestoreImage(Session& session, const std::filesystem::path& file, const ee::Image& image,
                      AdapterPart& part, configurator::ImageCheck& check) {
  const std::string typeName(configurator::DeviceTypeName(session.DeviceType()));
  if (!configurator::RestoreSupported(session.DeviceType())) {
    session.ShowError("Восстановление образа для адаптера типа " + typeName + " не поддерживается", 0);
    return kFailure;
  }
  if (!ProbePart(session, part)) return kFailure;
  check = configurator::CheckImage(session.DeviceType(), part, image);
  const adapter::EepromRules& rules = *adapter::FindEepromRules(*part.chip);
  switch (check.fit) {
    case configurator::ImageFit::Fits:
      return kDone;
    case configurator::ImageFit::WrongSize: {
      std::string wanted;
      if (part.Words() == 0) {
        wanted = ImageSizes(rules);
      } else if (rules.layouts.size() > 1) {
        wanted = std::string(ee::PartName(part.Words())) + ", " + std::to_string(part.Words() * 2) + " байт";
      } else {
        wanted = std::to_string(part.Words() * 2) + " байт";
      }
      session.ShowError("Размер образа (" + std::to_string(image.size() * 2) +
                            " байт) не подходит к EEPROM адаптера типа " + typeName + " (" + wanted + ")",
                        0);
      break;
    }
    case configurator::ImageFit::BadChecksum:
      session.ShowError("Неверная контрольная сумма образа \"" + file.string() +
                            "\"; чистую EEPROM даёт команда eeprom erase",
                        0);
      break;
    case configurator::ImageFit::PartUnknown:
      session.ShowError("Размер EEPROM адаптера не определён; образ не записан", 0);
      PrintDetail(session.Io().err, part.probe.reason);
      break;
    case configurator::ImageFit::NamesNoPart: {
      char typeByte[8];
      std::snprintf(typeByte, sizeof typeByte, "0x%.2zX", rules.typeByte);
      session.ShowError("Образ \"" + file.string() + "\" не называет свою EEPROM (байт " + typeByte +
                            "), а размер чистой EEPROM " + "адаптера не определён; образ не записан",
                        0);
      break;
    }
    case configurator::ImageFit::OtherChip:
      session.ShowError("Образ \"" + file.string() + "\" сделан для адаптера типа " +
                            ImageChipName(check.bcdDevice) + ", а адаптер типа " + typeName +
                            "; образ не записан",
                        0);
      break;
    case configurator::ImageFit::NotADescriptor:
      session.ShowError("Образ \"" + file.string() + "\" не читается как дескриптор", check.status);
      break;
  }
  return kFailure;
}

// What the writes of a restore did, as the configurator's error boxes say it; true when they all went
// through.
bool ReportImageWrites(Session& session, const configurator::ImageWriteResult& result,
                       std::size_t imageWords) {
  using Kind = configurator::ImageWriteResult::Kind;
  switch (result.kind) {
    case Kind::Written:
      return true;
    case Kind::ReadFailed:
    case Kind::WriteFailed:
      session.ShowError(std::string(result.kind == Kind::WriteFailed ? "Ошибка при записи слова "
                                                                     : "Ошибка при чтении слова ") +
                            std::to_string(result.offset) + " EEPROM",
                        result.status, result.detail);
      break;
    case Kind::NotKept:
      session.ShowError("EEPROM не сохраняет записанное в слово " + std::to_string(result.offset),
                        result.status, result.detail);
      break;
    case Kind::OtherSize:
      session.ShowError(SizeMismatchText(result.partWords, imageWords) + "; образ не записан", 0);
      break;
  }
  return false;
}

// The part is told again from what it now holds, and every word compared with the image.
int VerifyRestore(Session& session, const std::filesystem::path& file, const ee::Image& image) {
  AdapterPart after;
  if (!ProbePart(session, after)) return kFailure;
  const configurator::ImageVerification verification = configurator::VerifyImage(after, image);
  using Kind = configurator::ImageVerification::Kind;
  if (verification.kind == Kind::PartUnknown || verification.kind == Kind::PartDiffers) {
    session.ShowError(
        verification.kind == Kind::PartUnknown
            ? "После записи размер EEPROM адаптера не определяется; EEPROM не совпадает с образом"
            : SizeMismatchText(after.Words(), image.size()) + ": EEPROM не совпадает с образом",
        0);
    PrintDetail(session.Io().err, after.probe.reason);
    return kFailure;
  }
  if (verification.kind == Kind::WordsDiffer) {
    for (std::size_t i = 0; i < verification.differing.size() && i < 16; ++i) {
      const std::size_t k = verification.differing[i];
      char line[80];
      std::snprintf(line, sizeof line, "  слово %.2zX: в образе %.4X, в EEPROM %.4X\n", k,
                    static_cast<unsigned>(image[k]), static_cast<unsigned>(after.probe.image[k]));
      session.Io().err << line;
    }
    session.ShowError(
        "EEPROM отличается от образа в " + std::to_string(verification.differing.size()) + " словах", 0);
    return kFailure;
  }
  session.Io().err << "EEPROM восстановлена из файла \"" << file.string() << "\": все " << image.size()
                   << " слов совпадают с образом\n";
  return kDone;
}

}  // namespace

int RunEepromBackup(adapter::AdapterLibrary& library, Console& console, int adapter,
                    const std::filesystem::path& file) {
  // Raw bytes would only garble a terminal: a usage error, before the adapter is touched.
  if (file == "-" && console.out.rdbuf() == std::cout.rdbuf() && ::isatty(STDOUT_FILENO)) {
    console.err << "eeprom backup: standard output is a terminal; give a FILE, or send - into a pipe or a "
                   "file\n";
    return kUsage;
  }
  Session session(library, console);
  if (!session.Open(adapter, false)) return session.OpenFailure();
  AdapterPart part;
  adapter::eeprom::Image image;
  std::size_t failedOffset = 0;
  FT_STATUS status = ProbeAdapterPart(library, session.Handle(), session.DeviceType(), part, failedOffset);
  if (status == FT_OK) status = ReadPartForBackup(library, session.Handle(), part, image, failedOffset);
  if (status != FT_OK) {
    session.ShowError("Ошибка при чтении слова " + std::to_string(failedOffset) + " EEPROM", status);
    return kFailure;
  }
  std::string error;
  if (file == "-") {
    // Raw bytes on standard output, for a pipe or a file the shell opened; never onto a terminal.
    if (!WriteImageStream(console.out, image, error)) {
      session.ShowError(error, 0);
      return kFailure;
    }
    console.err << "Образ EEPROM (" << image.size() << " слов) записан в стандартный вывод\n";
  } else if (!SaveImageFile(file, image, error)) {
    session.ShowError(error, 0);
    return kFailure;
  } else {
    console.err << "Образ EEPROM (" << image.size() << " слов) записан в файл \"" << file.string() << "\"\n";
  }
  if (part.Words() == 0) PrintUnknownPart(console.err, part, image.size());
  return kDone;
}

int RunEepromRestore(adapter::AdapterLibrary& library, Console& console, int adapter,
                     const std::filesystem::path& file, bool noBackup) {
  ee::Image image;
  if (const int loaded = LoadRestoreImage(console, file, image); loaded != kDone) return loaded;
  Session session(library, console);
  if (!session.Open(adapter, false)) return session.OpenFailure();
  if (!session.LockForChange()) return kFailure;
  AdapterPart part;
  configurator::ImageCheck check;
  if (CheckRestoreImage(session, file, image, part, check) != kDone) return kFailure;

  configurator::ImageWrites writes(library, session.Handle(), part, check, image);
  const bool anything = writes.Anything();
  // The first step clears the User Area until the second writes the image's one: recorded first, as in
  // eeprom write, so that a kill in between is noticed.
  const std::string key = session.AdapterKey();
  const std::vector<UCHAR> pending = Content(check.userArea);
  const bool recorded = anything && !pending.empty();
  const auto record = [&] {
    std::string error;
    if (recorded &&
        !RecordPendingWriteBack(key, session.Description(), pending, session.LastBackup(), error)) {
      session.ShowError("Запись о возврате User Area не сохранена: " + error, 0);
      console.err << "EEPROM не изменена\n";
      return static_cast<int>(kFailure);
    }
    return static_cast<int>(kDone);
  };
  const int result = ChangeStep(
      session,
      {.skipBackup = noBackup, .clearsPendingRecord = false, .afterBackup = record, .backupPart = &part},
      [&]() -> ChangeOutcome {
        if (!anything) return {kDone, true};
        const auto between = [&console] {
          if (console.beforeUserAreaWriteBack) console.beforeUserAreaWriteBack(console);
        };
        if (ReportImageWrites(session, writes.Write(between), image.size())) {
          if (recorded) ClearPendingWriteBack(key);
          return {kDone, true};
        }
        // A restore that ends early: when the part still holds every word it held, nothing is pending and
        // the user is told nothing changed; otherwise the record stays for the next command to report.
        if (writes.Unchanged()) {
          if (recorded) ClearPendingWriteBack(key);
          console.err << "EEPROM не изменена\n";
        }
        return {kFailure, false};
      });
  if (result != kDone) return result;
  return VerifyRestore(session, file, image);
}

}  // namespace cli
