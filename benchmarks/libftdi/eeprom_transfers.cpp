// The USB transfers the libftdi backend spends on the EEPROM, counted by an emulated chip (real libftdi
// and libusb, emulated USB) for each part: first per library call (one descriptor write, FT_EE_Program
// changing the description, and one User Area write, FT_EE_UAWrite of the programmer signature), then per
// command as the programs make them, run in this process on a fresh handle each: the configurator opening
// the adapter (its descriptor and User Area read), the command line's `ua write --no-backup` and
// `eeprom write --description … --no-backup` (which writes the User Area back). Next to each, the goal:
// the reads of one size probe, one write per changed word and one read-back of the whole part per write;
// and the transfers the same row took before the handles kept the part's size and, where the caller allows
// it, its words (AdapterLibrary::ReuseEepromWords), when every call probed the part again. The FT232R,
// FT2232H, FT4232H and FT232H have no earlier figures (their EEPROM was refused); the FT232R's goal counts
// both words of every pair with a changed word, as it takes its writes in aligned pairs.
//   libftdi_eeprom_transfers
#include <sys/prctl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "adapter/eeprom/codec.h"
#include "adapter/eeprom/part_probe.h"
#include "adapter/libftdi/libftdi_library.h"
#include "cli/commands.h"
#include "cli/eeprom_cli.h"
#include "common/programmer_board.h"
#include "configurator/core/configurator.h"
#include "configurator/core/memory_form_view.h"
#include "tests/adapter/descriptors.h"
#include "tests/adapter/libftdi/ftdi_emulator.h"
#include "tests/adapter/record_buffers.h"
#include "tests/scoped_env.h"

namespace {

namespace ee = adapter::eeprom;
using adapter::libftdi::LibftdiLibrary;
using adapter::testing::FtdiEmulator;

// The User Area write: the signature and a terminating zero.
const std::string kSignature = std::string(common::board::kSignature) + '\0';

// The rows of each part, in the order they are printed.
enum RowName { kProgramCall, kUserAreaCall, kConfiguratorOpen, kUaWrite, kEepromWrite, kRows };

struct Case {
  const char* name;
  ee::Chip chip;
  std::size_t partWords;
  std::size_t before[kRows];  // the transfers of each row when every call probed the part
};

// The part as a programmed adapter carries it; with `userArea`, those bytes in its User Area.
ee::Image Programmed(const ee::Layout& layout, const std::string& userArea = "") {
  ee::Image image;
  ee::Encode(layout, adapter::testing::ProgrammedDescriptor(layout.chip, "DLP USB232M", "FT000001"), image);
  if (!userArea.empty()) {
    ee::WriteUserArea(layout, image, reinterpret_cast<const std::uint8_t*>(userArea.data()),
                      static_cast<DWORD>(userArea.size()));
  }
  return image;
}

// The reads one size probe makes on `part`, counted on a copy with the part's wrap-around, and the two
// reads after the first word written that tell the size of a part whose words repeat (`writing`).
std::size_t ProbeReads(ee::Chip chip, const ee::Image& part, bool writing) {
  ee::PartProbe probe;
  ee::ProbePart(
      chip,
      [&](unsigned address, std::uint16_t& word) {
        word = part[address & (part.size() - 1)];
        return static_cast<FT_STATUS>(FT_OK);
      },
      probe);
  return probe.reads + (writing && probe.SizeInDoubt() ? 2 : 0);
}

// The words a change must write: each changed word, or on a chip that writes in aligned pairs (the
// FT232R) both words of each pair with a changed word.
std::size_t Changed(const ee::Image& before, const ee::Image& after, ee::Chip chip = ee::Chip::BM) {
  const adapter::EepromRules* rules = adapter::FindEepromRules(chip);
  const std::size_t step = rules != nullptr && rules->access.pairedWrites ? 2 : 1;
  std::size_t changed = 0;
  for (std::size_t k = 0; k + step <= before.size(); k += step) {
    bool differs = false;
    for (std::size_t i = k; i < k + step; ++i) differs = differs || before[i] != after[i];
    changed += differs ? step : 0;
  }
  return changed;
}

struct Row {
  std::size_t reads = 0;
  std::size_t writes = 0;
  std::size_t goal = 0;
  double ms = 0;
  bool ok = false;
};

void Print(const Case& c, RowName name, const char* what, const Row& row) {
  // A chip without earlier figures (it was refused before) shows "-".
  const std::string before = c.before[name] != 0 ? std::to_string(c.before[name]) : "-";
  std::printf("%-14s %-22s %6s | %6zu | %6zu %6zu %6zu | %8.1f%s\n", c.name, what, before.c_str(), row.goal,
              row.reads, row.writes, row.reads + row.writes, row.ms, row.ok ? "" : "  FAILED");
}

// Runs `operation` on chip 0 and counts its EEPROM transfers.
Row Count(FtdiEmulator& emulator, const std::function<bool()>& operation) {
  Row row;
  const auto counts = emulator.EepromTransfers(0);
  const auto start = std::chrono::steady_clock::now();
  row.ok = operation();
  row.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const auto now = emulator.EepromTransfers(0);
  row.reads = now.reads - counts.reads;
  row.writes = now.writes - counts.writes + now.erases - counts.erases;
  return row;
}

// One library call after the descriptor was read once on the same handle.
bool MeasureCalls(const Case& c) {
  const ee::Layout layout = ee::LayoutForPart(c.chip, c.partWords);
  FtdiEmulator emulator;
  adapter::testing::EmulatedChipSpec spec;
  spec.chip = c.chip;
  spec.eepromWords = c.partWords;
  spec.eeprom = Programmed(layout);
  emulator.Plug(spec);
  std::string error;
  auto library = LibftdiLibrary::Create(error);
  FT_HANDLE handle = nullptr;
  if (!library || library->FT_Open(0, &handle) != FT_OK) {
    std::fprintf(stderr, "%s: cannot open the emulated chip %s\n", c.name,
                 library ? library->LastErrorText().c_str() : error.c_str());
    return false;
  }
  adapter::testing::RecordBuffers buffers;
  if (library->FT_EE_Read(handle, &buffers.record) != FT_OK) return false;
  std::strcpy(buffers.description, "Quorin7Box programmer");
  bool withinGoal = true;
  auto measure = [&](RowName name, const char* what, const std::function<FT_STATUS()>& call) {
    const ee::Image before = emulator.Eeprom(0);
    Row row = Count(emulator, [&] { return call() == FT_OK; });
    if (!row.ok) std::fprintf(stderr, "%s %s: %s\n", c.name, what, library->LastErrorText().c_str());
    row.goal = ProbeReads(c.chip, before, true) + Changed(before, emulator.Eeprom(0), c.chip) + layout.words;
    Print(c, name, what, row);
    withinGoal &= row.ok && row.reads + row.writes <= row.goal;
  };
  measure(kProgramCall, "FT_EE_Program", [&] { return library->FT_EE_Program(handle, &buffers.record); });
  measure(kUserAreaCall, "FT_EE_UAWrite", [&] {
    return library->FT_EE_UAWrite(handle, reinterpret_cast<UCHAR*>(const_cast<char*>(kSignature.data())),
                                  static_cast<DWORD>(kSignature.size()));
  });
  library->FT_Close(handle);
  return withinGoal;
}

class SilentDialogs : public configurator::Dialogs {
 public:
  bool Show(configurator::BoxKind kind, const std::string& text) override {
    if (kind == configurator::BoxKind::Failure || kind == configurator::BoxKind::Exception) failures += text;
    return true;
  }
  std::string failures;
};

// The commands, each on a freshly plugged chip and a new library, as a new process finds them.
bool MeasureCommands(const Case& c) {
  const ee::Layout layout = ee::LayoutForPart(c.chip, c.partWords);
  bool withinGoal = true;
  auto measure = [&](RowName name, const char* what, const ee::Image& image, std::size_t readBacks,
                     const std::function<bool(LibftdiLibrary&, std::string&)>& command) {
    FtdiEmulator emulator;
    adapter::testing::EmulatedChipSpec spec;
    spec.chip = c.chip;
    spec.eepromWords = c.partWords;
    spec.eeprom = image;
    emulator.Plug(spec);
    std::string error;
    auto library = LibftdiLibrary::Create(error);
    if (!library) {
      std::fprintf(stderr, "%s: %s\n", c.name, error.c_str());
      withinGoal = false;
      return;
    }
    const ee::Image before = emulator.Eeprom(0);
    std::string failure;
    Row row = Count(emulator, [&] { return command(*library, failure); });
    if (!row.ok) std::fprintf(stderr, "%s %s:\n%s\n", c.name, what, failure.c_str());
    // The writes: every changed word once. A descriptor write moves the User Area, which the command
    // writes back, so its words may change twice; the library writes only words that differ.
    const std::size_t writes = readBacks > 1 ? row.writes : Changed(before, emulator.Eeprom(0), c.chip);
    row.goal = ProbeReads(c.chip, before, readBacks > 0) + writes + readBacks * layout.words;
    Print(c, name, what, row);
    withinGoal &= row.ok && row.reads + row.writes <= row.goal;
  };

  measure(kConfiguratorOpen, "configurator open", Programmed(layout, "Quorin7Box"), 0,
          [](LibftdiLibrary& library, std::string& failure) {
            configurator::MemoryFormView view;
            SilentDialogs dialogs;
            configurator::Configurator form(library, view, dialogs);
            form.OnCreate();
            form.N11Click();
            form.ClosePort();
            failure = dialogs.failures;
            return failure.empty();
          });
  measure(kUaWrite, "ua write", Programmed(layout), 1, [](LibftdiLibrary& library, std::string& failure) {
    std::ostringstream out, err;
    cli::Console console{out, err};
    const int result = cli::RunUaWrite(library, console, 0, std::string("Quorin7Box"), std::nullopt, true);
    failure = err.str();
    return result == cli::kDone;
  });
  measure(kEepromWrite, "eeprom write --descr.", Programmed(layout, "Quorin7Box"), 2,
          [](LibftdiLibrary& library, std::string& failure) {
            std::ostringstream out, err;
            cli::Console console{out, err};
            cli::EepromWriteOptions write;
            write.description = "Quorin7Box programmer";
            write.noBackup = true;
            const int result = cli::RunEepromWrite(library, console, write);
            failure = err.str();
            return result == cli::kDone;
          });
  return withinGoal;
}

}  // namespace

int main() {
  prctl(PR_SET_TIMERSLACK, 1);
  // The commands' lock and journal files go to a folder of this run's own.
  const std::filesystem::path state = testing_support::MakeTempDir("q7-eeprom-transfers-");
  if (state.empty()) return 1;
  const testing_support::ScopedEnv runtime("XDG_RUNTIME_DIR", state.string());
  const testing_support::ScopedEnv stateHome("XDG_STATE_HOME", state.string());
  // `before`: measured with this program when every call probed the part.
  const Case cases[] = {{"BM 93C46", ee::Chip::BM, 64, {162, 134, 256, 454, 872}},
                        {"FT2232C 93C46", ee::Chip::FT2232C, 64, {358, 328, 1024, 1608, 3502}},
                        {"FT2232C 93C56", ee::Chip::FT2232C, 128, {422, 392, 1024, 1672, 3630}},
                        {"FT2232C 93C66", ee::Chip::FT2232C, 256, {548, 518, 1024, 1798, 3882}},
                        {"FT232R", ee::Chip::FT232R, 64, {}},
                        {"FT2232H 93C46", ee::Chip::FT2232H, 64, {}},
                        {"FT2232H 93C56", ee::Chip::FT2232H, 128, {}},
                        {"FT2232H 93C66", ee::Chip::FT2232H, 256, {}},
                        {"FT4232H 93C56", ee::Chip::FT4232H, 128, {}},
                        {"FT232H 93C56", ee::Chip::FT232H, 128, {}},
                        {"FT232H 93C66", ee::Chip::FT232H, 256, {}}};
  std::printf(
      "EEPROM transfers on emulated chips: each call after one FT_EE_Read on its handle, then each "
      "command on a fresh handle\n");
  std::printf("%-14s %-22s %6s | %6s | %6s %6s %6s | %8s\n", "part", "operation", "before", "goal", "reads",
              "writes", "now", "ms");
  bool withinGoal = true;
  for (const Case& c : cases) withinGoal &= MeasureCalls(c);
  for (const Case& c : cases) withinGoal &= MeasureCommands(c);
  std::printf("goal = one size probe + changed words + one read-back of the whole part per write: %s\n",
              withinGoal ? "met everywhere" : "MISSED");
  std::filesystem::remove_all(state);
  return withinGoal ? 0 : 1;
}
