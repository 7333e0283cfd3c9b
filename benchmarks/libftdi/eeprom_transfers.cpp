// The USB transfers the libftdi backend spends on the EEPROM, counted by an emulated chip (real libftdi
// and libusb, emulated USB) for each part size: one descriptor write (FT_EE_Program changing the
// description) and one User Area write (FT_EE_UAWrite of the programmer signature). Next to each, the goal:
// one write per changed word, one read-back of the whole image and the reads of the size probe.
//   libftdi_eeprom_transfers
#include <sys/prctl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "adapter/eeprom/codec.h"
#include "adapter/eeprom/part_probe.h"
#include "adapter/libftdi/libftdi_library.h"
#include "common/programmer_board.h"
#include "tests/adapter/descriptors.h"
#include "tests/adapter/libftdi/ftdi_emulator.h"
#include "tests/adapter/record_buffers.h"

namespace {

namespace ee = adapter::eeprom;
using adapter::libftdi::LibftdiLibrary;
using adapter::testing::FtdiEmulator;

// The User Area write: the signature and a terminating zero.
const std::string kSignature = std::string(common::board::kSignature) + '\0';

struct Case {
  const char* name;
  ee::Chip chip;
  std::size_t partWords;
};

ee::Image Programmed(const ee::Layout& layout) {
  ee::Image image;
  ee::Encode(layout, adapter::testing::ProgrammedDescriptor(layout.chip, "DLP USB232M", "FT000001"), image);
  return image;
}

// The reads the size probe makes on `part`, counted on a copy with the part's wrap-around, and the two
// reads after the first word written that tell the size of a part whose words repeat.
std::size_t ProbeReads(ee::Chip chip, const ee::Image& part) {
  ee::PartProbe probe;
  ee::ProbePart(
      chip,
      [&](unsigned address, std::uint16_t& word) {
        word = part[address & (part.size() - 1)];
        return static_cast<FT_STATUS>(FT_OK);
      },
      probe);
  return probe.reads + (probe.SizeInDoubt() ? 2 : 0);
}

// Runs `operation` and prints its transfers beside the goal; false when it failed.
bool Measure(const Case& c, const char* what, FtdiEmulator& emulator,
             const std::function<FT_STATUS()>& operation, LibftdiLibrary& library) {
  const ee::Layout layout = ee::LayoutForPart(c.chip, c.partWords);
  const ee::Image before = emulator.Eeprom(0);
  const auto counts = emulator.EepromTransfers(0);
  const auto start = std::chrono::steady_clock::now();
  const FT_STATUS status = operation();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (status != FT_OK) {
    std::fprintf(stderr, "%s %s failed: status %u %s\n", c.name, what, status,
                 library.LastErrorText().c_str());
    return false;
  }
  const ee::Image after = emulator.Eeprom(0);
  std::size_t changed = 0;
  for (std::size_t k = 0; k < layout.words; ++k) changed += before[k] != after[k] ? 1 : 0;
  const auto now = emulator.EepromTransfers(0);
  const std::size_t reads = now.reads - counts.reads;
  const std::size_t writes = now.writes - counts.writes;
  const std::size_t probe = ProbeReads(c.chip, before);
  const std::size_t goal = changed + layout.words + probe;
  std::printf("%-14s %-11s %6zu %6zu %7zu | %7zu %9zu %6zu %6zu | %8.1f\n", c.name, what, reads, writes,
              reads + writes, probe, changed, layout.words, goal, ms);
  return reads + writes <= goal;
}

}  // namespace

int main() {
  prctl(PR_SET_TIMERSLACK, 1);
  const Case cases[] = {{"BM 93C46", ee::Chip::BM, 64},
                        {"FT2232C 93C46", ee::Chip::FT2232C, 64},
                        {"FT2232C 93C56", ee::Chip::FT2232C, 128},
                        {"FT2232C 93C66", ee::Chip::FT2232C, 256}};
  std::printf("EEPROM transfers of one descriptor write and one User Area write, emulated chips\n");
  std::printf("%-14s %-11s %6s %6s %7s | %7s %9s %6s %6s | %8s\n", "part", "operation", "reads", "writes",
              "total", "probe", "changed", "check", "goal", "ms");
  bool withinGoal = true;
  for (const Case& c : cases) {
    FtdiEmulator emulator;
    adapter::testing::EmulatedChipSpec spec;
    spec.chip = c.chip;
    spec.eepromWords = c.partWords;
    spec.eeprom = Programmed(ee::LayoutForPart(c.chip, c.partWords));
    emulator.Plug(spec);
    std::string error;
    auto library = LibftdiLibrary::Create(error);
    FT_HANDLE handle = nullptr;
    if (!library || library->FT_Open(0, &handle) != FT_OK) {
      std::fprintf(stderr, "%s: cannot open the emulated chip %s\n", c.name,
                   library ? library->LastErrorText().c_str() : error.c_str());
      return 1;
    }
    adapter::testing::RecordBuffers buffers;
    FT_PROGRAM_DATA& record = buffers.record;
    if (library->FT_EE_Read(handle, &record) != FT_OK) return 1;
    std::strcpy(buffers.description, "Quorin7Box programmer");
    withinGoal &= Measure(
        c, "descriptor", emulator, [&] { return library->FT_EE_Program(handle, &record); }, *library);
    withinGoal &= Measure(
        c, "User Area", emulator,
        [&] {
          return library->FT_EE_UAWrite(handle,
                                        reinterpret_cast<UCHAR*>(const_cast<char*>(kSignature.data())),
                                        static_cast<DWORD>(kSignature.size()));
        },
        *library);
    library->FT_Close(handle);
  }
  std::printf("goal = changed words + one whole-image read-back (check) + the size probe: %s\n",
              withinGoal ? "met on every part" : "MISSED");
  return withinGoal ? 0 : 1;
}
