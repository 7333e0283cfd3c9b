// Image files and the configuration word: choosing the files, reading them into the image storage at
// run time, and deriving the configuration word from the options.
//
// An image file is raw bytes, except a file whose content is Intel HEX (records with valid checksums),
// which is decoded by byte address (address 2n is the low byte of word n, exactly where a raw file puts
// it). A file that starts like Intel HEX but is malformed is refused with a message naming the line, and so
// is a file named "*.hex" that is not Intel HEX at all: it is never sent as raw bytes.
//
// The configuration word always comes from the options. A program file in Intel HEX may give it at byte
// addresses 0x800 (low byte) and 0x801 (high byte), where toolchains put it; such a file is accepted when
// its bytes equal the options' word and refused before the run when they differ.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/file_open.h"
#include "programmer/core/services.h"
#include "programmer/core/state.h"

namespace programmer {

// "Открыть" (GUI thread): one or two file dialogs; records the paths, the flags and TitleSuffix. The
// caller then rebuilds the title (ComposeTitle). Returns false without a dialog while a worker is busy.
bool SelectImageFiles(ProgrammerState& state, MainWindowServices& main);

// The configuration word for the given option states (the four oscillator tests in their order, then
// the start-up delay).
ConfigWord ComputeConfigWord(const OptionStates& options);
// Reads the option controls through the main window services and stores the word (GUI thread).
void UpdateConfigWord(ProgrammerState& state, MainWindowServices& main);

// What follows the last '/' or '\' of a path (and a leading drive letter with colon), extension included.
std::string FileNameOf(const std::filesystem::path& path);
// The file name's extension equals ".sav" (ASCII letters without case): its 512-byte header is skipped.
bool HasSavExtension(const std::filesystem::path& path);
// The file name's extension equals ".hex" (ASCII letters without case): the file must be Intel HEX.
bool HasHexExtension(const std::filesystem::path& path);

// --- Reading image files; pure functions, any thread. ---

enum class ImageKind {
  Program,  // 2048 bytes of program memory (".sav" header skip for raw files)
  Data,     // 64 bytes of data memory
};

struct ImageReadResult {
  enum class Status {
    Ok,        // bytes holds the image (missing bytes 0xFF)
    NotFound,  // the file cannot be opened: "Не найден файл"
    // The file starts like Intel HEX but is malformed (`message` names the line), or it is named
    // "*.hex" and is not Intel HEX (`message` says what is wrong with it).
    BadIntelHex,
    // A FIFO, a device or a socket under the name: refused at once, never waited on (`message` names the
    // file and what it is).
    NotAFile,
  };
  Status status = Status::Ok;
  bool intelHex = false;            // the content was decoded as Intel HEX
  std::vector<std::uint8_t> bytes;  // 2048 (Program) or 64 (Data) bytes; all 0xFF unless Ok
  // A program file in Intel HEX: the bytes it gives at addresses 0x800 and 0x801 (the configuration
  // word's low and high byte). They are not part of `bytes`; ConfigWordObjection compares them.
  std::optional<std::uint8_t> configLow, configHigh;
  std::string message;  // the user's message when status is not Ok, else empty
  // How the file was read (status Ok): the bytes read from it (reading stops one past the largest Intel
  // HEX file), a ".sav" header skipped, and how many of `bytes` the file gave; the rest are 0xFF.
  std::size_t fileBytes = 0;
  std::size_t skippedHeader = 0;
  std::size_t givenBytes = 0;
  // The open of the file (statuses NotFound and NotAFile: what refused it, for a caller that names the
  // reason itself).
  common::OpenResult opened;
};

// Reads an image file as the run would. Never throws.
ImageReadResult ReadImageFile(const std::filesystem::path& path, ImageKind kind);

// The configuration word given by a program file read from `path` against the options' word: empty when
// the file gives none or the same bytes, otherwise the message for the user (the word comes from the
// options; the file's value and the options' value).
std::string ConfigWordObjection(const ImageReadResult& read, const std::filesystem::path& path,
                                ConfigWord options);

// Image files read once for several runs (the workshop's): every run sends these bytes and reads no file.
struct ReadImages {
  std::filesystem::path programPath;
  ImageReadResult program;
  std::optional<std::filesystem::path> dataPath;  // none: the runs have no data phase
  ImageReadResult data;                           // read from dataPath
};

// Takes `images` as "Открыть" takes the chosen files (paths and flags; the title is the window's), with
// their bytes already read: the checks before each run and the loads of its phases use them. Returns false
// while a worker is busy.
bool UseReadImages(ProgrammerState& state, std::shared_ptr<const ReadImages> images);

// Ahead of a run (after UpdateConfigWord): the chosen files that exist are read; a malformed Intel HEX
// file, a "*.hex" file that is not Intel HEX and a configuration word in the program file other than
// state.images.Config are reported. A file that cannot be opened is not refused here (the run reports it
// after the erase). Empty result = no objection; otherwise the message for the user.
std::string CheckChosenImageFiles(const ProgrammerState& state);

// --- Worker thread, at the start of the memory phases; `progress` owns the error box. ---

// Fills Image bytes 0..2047 from ProgramFilePath (or the images given by UseReadImages) and 2048..2049
// with ConfigWord. False after the error
// box ("Не найден файл", the Intel HEX message, or the configuration word objection when the file has
// changed since the check before the run) has been closed.
bool LoadProgramImage(ProgrammerState& state, ProgressServices& progress);
// Fills Image bytes 0..63 from DataFilePath. False as above.
bool LoadDataImage(ProgrammerState& state, ProgressServices& progress);

}  // namespace programmer
