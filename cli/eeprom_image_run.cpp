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
#include "configurator/core/status_texts.h"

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
  if (!session.Open(adapter, false)) return kFailure;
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
  namespace ee = adapter::eeprom;
  ee::Image image;
  std::string error;
  // A file that cannot be opened is a usage error, as a missing one is; one that is no image fails. Only a
  // regular file is opened, without waiting: a FIFO is refused, never read.
  common::FileDescriptor probe;
  if (const common::OpenResult opened = common::OpenRegularFile(file, O_RDONLY, probe); !opened) {
    console.err << (opened.failure == common::OpenFailure::NotAFile
                        ? common::DescribeOpenFailure(opened, file, common::Language::English)
                        : file.string() + ": cannot be read (" + std::strerror(opened.errorNumber) + ")")
                << '\n';
    return kUsage;
  }
  probe.Reset();
  if (!LoadImageFile(file, image, error)) {
    console.err << "ERROR: " << error << '\n';
    return kFailure;
  }
  Session session(library, console);
  if (!session.Open(adapter, false)) return kFailure;
  if (!session.LockForChange()) return kFailure;
  const std::string typeName(configurator::DeviceTypeName(session.DeviceType()));

  // The image must be one of this adapter's type, of its part's size, and intact: a wrong file is refused
  // before anything is written.
  ee::Chip chip;
  if (!ee::ChipForDeviceType(session.DeviceType(), chip)) {
    session.ShowError("Восстановление образа для адаптера типа " + typeName + " не поддерживается", 0);
    return kFailure;
  }
  AdapterPart part;
  std::size_t failedOffset = 0;
  FT_STATUS status = ProbeAdapterPart(library, session.Handle(), session.DeviceType(), part, failedOffset);
  if (status != FT_OK) {
    session.ShowError("Ошибка при чтении слова " + std::to_string(failedOffset) + " EEPROM", status);
    return kFailure;
  }
  const ee::Layout layout = ee::LayoutForPart(chip, image.size());
  const adapter::EepromRules& rules = *adapter::FindEepromRules(chip);
  const bool sizeKnown = part.Words() != 0;
  if (!layout.Valid() || layout.words != image.size() || (sizeKnown && image.size() != part.Words())) {
    std::string wanted;
    if (!sizeKnown) {
      wanted = ImageSizes(rules);
    } else if (rules.layouts.size() > 1) {
      wanted = std::string(ee::PartName(part.Words())) + ", " + std::to_string(part.Words() * 2) + " байт";
    } else {
      wanted = std::to_string(part.Words() * 2) + " байт";
    }
    session.ShowError("Размер образа (" + std::to_string(image.size() * 2) +
                          " байт) не подходит к EEPROM адаптера типа " + typeName + " (" + wanted + ")",
                      0);
    return kFailure;
  }
  if (!ee::ChecksumValid(layout, image)) {
    session.ShowError("Неверная контрольная сумма образа \"" + file.string() +
                          "\"; чистую EEPROM даёт команда eeprom erase",
                      0);
    return kFailure;
  }
  // An FT2232C part whose size its words do not show: a blank one is about to be programmed anyway, and
  // the image, naming its own part, says which layout is meant; the first word written shows whether the
  // part is that size. Anything else on such a part would be written blind: refused.
  if (!sizeKnown) {
    if (!part.probe.blank) {
      session.ShowError("Размер EEPROM адаптера не определён; образ не записан", 0);
      PrintDetail(console.err, part.probe.reason);
      return kFailure;
    }
    if (!ee::NamesItsPart(layout, image)) {
      char typeByte[8];
      std::snprintf(typeByte, sizeof typeByte, "0x%.2zX", rules.typeByte);
      session.ShowError("Образ \"" + file.string() + "\" не называет свою EEPROM (байт " + typeByte +
                            "), а размер чистой EEPROM " + "адаптера не определён; образ не записан",
                        0);
      return kFailure;
    }
  }
  // The chip type an image was made for is its bcdDevice word (the chip table's: AM 0x0200, BM 0x0400,
  // FT2232C 0x0500): AM and BM images are of one size, and one programmed onto the other type reads back
  // different.
  if (const std::string imageType = ImageChipName(image[3]); imageType != typeName) {
    session.ShowError("Образ \"" + file.string() + "\" сделан для адаптера типа " + imageType +
                          ", а адаптер типа " + typeName + "; образ не записан",
                      0);
    return kFailure;
  }
  ee::Descriptor descriptor;
  status = ee::Decode(layout, image, descriptor);
  if (status != FT_OK) {
    session.ShowError("Образ \"" + file.string() + "\" не читается как дескриптор", status);
    return kFailure;
  }
  ee::UserAreaPlace place;
  std::vector<UCHAR> userArea;
  if (ee::FindUserArea(layout, image, place) == FT_OK && place.size > 0) {
    userArea.resize(place.size);
    DWORD count = 0;
    ee::ReadUserArea(layout, image, userArea.data(), static_cast<DWORD>(userArea.size()), &count);
    userArea.resize(count);
  }

  if (!session.Backup(noBackup, &part)) return kFailure;

  // The image goes back word by word, in two steps as in eeprom write: first as a descriptor write leaves
  // it (the image with its User Area empty), then its User Area; each step writes only the words that
  // differ, the checksum word last, so that between the steps the part holds a valid descriptor.
  ee::Image described = image;
  if (place.size > 0) {
    std::vector<UCHAR> empty(place.size, 0);
    ee::WriteUserArea(layout, described, empty.data(), static_cast<DWORD>(empty.size()));
  }
  const std::size_t words = image.size();
  // What the part holds, as far as the writes have gone (the probe read at least the image's words).
  ee::Image now(part.probe.all.begin(), part.probe.all.begin() + static_cast<std::ptrdiff_t>(words));
  const bool anything = now != image;  // an image the part holds already is not written again

  // The first step clears the User Area until the second writes the image's one: recorded first, as in
  // eeprom write, so that a kill in between is noticed.
  const std::string key = session.AdapterKey();
  const std::vector<UCHAR> pending = Content(userArea);
  const bool recorded = anything && !pending.empty();
  if (recorded) {
    std::string error;
    if (!RecordPendingWriteBack(key, session.Description(), pending, session.LastBackup(), error)) {
      session.ShowError("Запись о возврате User Area не сохранена: " + error, 0);
      console.err << "EEPROM не изменена\n";
      return kFailure;
    }
  }
  // A restore that ends early: when the part still holds every word it held, nothing is pending and the
  // user is told nothing changed; otherwise the record stays for the next command to report.
  const auto unchanged = [&]() {
    ee::Image held;
    std::size_t offset = 0;
    if (ReadWholeEeprom(library, session.Handle(), part.probe.all.size(), held, offset) != FT_OK ||
        held != part.probe.all)
      return;
    if (recorded) ClearPendingWriteBack(key);
    console.err << "EEPROM не изменена\n";
  };

  const ee::WordReader read = [&](unsigned address, std::uint16_t& word) {
    WORD value = 0;
    const FT_STATUS s = library.FT_ReadEE(session.Handle(), address, &value);
    if (s != FT_OK) failedOffset = address;
    word = value;
    return s;
  };
  bool wrote = false;  // the write that failed, rather than a read
  const ee::WordWriter write = [&](unsigned address, std::uint16_t word) {
    const FT_STATUS s = library.FT_WriteEE(session.Handle(), address, word);
    if (s != FT_OK) {
      failedOffset = address;
      wrote = true;
    }
    return s;
  };
  const auto writeStep = [&](const ee::Image& target) -> FT_STATUS {
    for (const std::size_t k : ee::WriteOrder(layout, now, target)) {
      if (const FT_STATUS s = write(static_cast<unsigned>(k), target[k]); s != FT_OK) return s;
      now[k] = target[k];
    }
    return FT_OK;
  };
  const auto showFailure = [&](FT_STATUS s) {
    session.ShowError(std::string(wrote ? "Ошибка при записи слова " : "Ошибка при чтении слова ") +
                          std::to_string(failedOffset) + " EEPROM",
                      s);
  };

  bool written = !anything;
  {
    const DeferredStop deferred;
    bool going = anything;
    // A part whose size its words leave in doubt shows it at the first word written: a part of another
    // size than the image gets that word back, and nothing is written.
    if (going && part.probe.SizeInDoubt()) {
      const ee::Image& target = ee::WriteOrder(layout, now, described).empty() ? image : described;
      const std::size_t first = ee::WriteOrder(layout, now, target).front();
      std::size_t partWords = 0;
      status = ee::SizeByFirstWrite(read, write, part.probe, first, target[first], words, partWords);
      going = false;
      if (status == FT_EEPROM_WRITE_FAILED && !wrote) {
        session.ShowError("EEPROM не сохраняет записанное в слово " + std::to_string(first), status,
                          part.probe.reason);
      } else if (status != FT_OK) {
        showFailure(status);
      } else if (partWords != words) {
        session.ShowError(SizeMismatchText(partWords, words) + "; образ не записан", 0);
      } else {
        now[first] = target[first];
        going = true;
      }
    }
    if (going) {
      status = writeStep(described);
      if (status == FT_OK) {
        if (console.beforeUserAreaWriteBack) console.beforeUserAreaWriteBack(console);
        status = writeStep(image);
      }
      if (status != FT_OK) {
        showFailure(status);
        going = false;
      }
    }
    if (going) {
      written = true;
      if (recorded) ClearPendingWriteBack(key);
    } else if (anything) {
      unchanged();
    }
  }
  if (const int signal = StopSignalGuard::Pending(); signal != 0)
    return StoppedAfterChange(console, signal, written);
  if (!written) return kFailure;

  // The part is told again from what it now holds: a read-back of fewer words than the part has, or of
  // a part smaller than the image, would see the words just written at their wrapped addresses and pass.
  AdapterPart after;
  status = ProbeAdapterPart(library, session.Handle(), session.DeviceType(), after, failedOffset);
  if (status != FT_OK) {
    session.ShowError("Ошибка при чтении слова " + std::to_string(failedOffset) + " EEPROM", status);
    return kFailure;
  }
  if (after.Words() != image.size()) {
    session.ShowError(
        after.Words() == 0
            ? "После записи размер EEPROM адаптера не определяется; EEPROM не совпадает с образом"
            : SizeMismatchText(after.Words(), image.size()) + ": EEPROM не совпадает с образом",
        0);
    PrintDetail(console.err, after.probe.reason);
    return kFailure;
  }
  const ee::Image& readBack = after.probe.image;
  int differences = 0;
  for (std::size_t k = 0; k < words; ++k) {
    if (readBack[k] == image[k]) continue;
    if (++differences <= 16) {
      char line[80];
      std::snprintf(line, sizeof line, "  слово %.2zX: в образе %.4X, в EEPROM %.4X\n", k,
                    static_cast<unsigned>(image[k]), static_cast<unsigned>(readBack[k]));
      console.err << line;
    }
  }
  if (differences > 0) {
    session.ShowError("EEPROM отличается от образа в " + std::to_string(differences) + " словах", 0);
    return kFailure;
  }
  console.err << "EEPROM восстановлена из файла \"" << file.string() << "\": все " << words
              << " слов совпадают с образом\n";
  return kDone;
}

}  // namespace cli
