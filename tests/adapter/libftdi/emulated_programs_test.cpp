// The road of one adapter through every program, on emulated chips driven by the real libftdi1 and libusb:
// our own configurator (through the command line's eeprom/ua commands) writes a Cyrillic description and
// the programmer signature; after the adapter is plugged in again, `list`, the programmer's menu and title,
// and the configurator's status bar all show the description as it was typed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "adapter/eeprom/part_probe.h"
#include "adapter/libftdi/libftdi_library.h"
#include "adapter/text/cp1251.h"
#include "cli/commands.h"
#include "cli/eeprom_cli.h"
#include "cli/list.h"
#include "configurator/core/configurator.h"
#include "configurator/core/memory_form_view.h"
#include "programmer/core/link.h"
#include "programmer/core/windows.h"
#include "tests/adapter/descriptors.h"
#include "tests/adapter/libftdi/ftdi_emulator.h"
#include "tests/programmer/core/test_services.h"
#include "tests/scoped_env.h"

namespace adapter::libftdi {
namespace {

using adapter::testing::EmulatedChipSpec;
using adapter::testing::FtdiEmulator;

eeprom::Image Programmed(const eeprom::Layout& layout, const std::string& description) {
  eeprom::Image image;
  EXPECT_EQ(eeprom::Encode(
                layout, adapter::testing::ProgrammedDescriptor(layout.chip, description, "FT000001"), image),
            FT_OK);
  return image;
}

class RecordingDialogs : public configurator::Dialogs {
 public:
  bool Show(configurator::BoxKind, const std::string& text) override {
    shown.push_back(text);
    return true;
  }
  std::vector<std::string> shown;
};

struct Case {
  const char* name;
  eeprom::Layout layout;
  const char* listed;  // the description as each program lists it (channel A of a two-channel chip)
  const char* type;    // as the configurator's status bar names it
};

class EmulatedProgramsTest : public ::testing::TestWithParam<Case> {};

TEST_P(EmulatedProgramsTest, ACyrillicDescriptionWrittenByOurConfiguratorIsShownByEveryProgram) {
  const Case c = GetParam();
  FtdiEmulator emulator;
  EmulatedChipSpec spec;
  spec.chip = c.layout.chip;
  spec.eepromWords = c.layout.words;
  spec.eeprom = Programmed(c.layout, "DLP USB232M");
  emulator.Plug(spec);
  std::string error;
  auto library = LibftdiLibrary::Create(error);
  ASSERT_NE(library, nullptr) << error;

  // The configurator's rules, from the command line: the description typed in UTF-8 is stored as
  // Windows-1251, then the signature makes the adapter a programmer.
  std::ostringstream out, err;
  cli::Console console{out, err};
  cli::EepromWriteOptions write;
  write.description = "Программатор КР1878ВЕ1";
  write.noBackup = true;
  ASSERT_EQ(cli::RunEepromWrite(*library, console, write), cli::kDone) << err.str();
  ASSERT_EQ(cli::RunUaWrite(*library, console, 0, std::string("Quorin7Box"), std::nullopt, true), cli::kDone)
      << err.str();

  // The chip takes its strings from the EEPROM when it starts: plug it in again.
  const eeprom::Image written = emulator.Eeprom(0);
  ASSERT_TRUE(eeprom::ChecksumValid(c.layout, written));
  emulator.Unplug(0);
  spec.eeprom = written;
  emulator.Plug(spec);

  std::ostringstream listed, listErrors;
  EXPECT_EQ(cli::ListAdapters(*library, listed, listErrors), cli::kDone) << listErrors.str();
  EXPECT_NE(listed.str().find(std::string("0   ") + c.listed), std::string::npos) << listed.str();
  EXPECT_NE(listed.str().find("yes"), std::string::npos) << listed.str();

  programmer::ProgrammerState state(*library);
  programmer::testing::RecordingMainWindow window;
  ASSERT_TRUE(programmer::FindAdapters(state, window));
  EXPECT_EQ(window.menuItems[programmer::IDM_DEVICE1].first, c.listed);
  ASSERT_TRUE(programmer::DispatchCommand(state, window, programmer::IDM_DEVICE1));
  EXPECT_TRUE(state.link.ProgrammerOpen) << (window.errors.empty() ? "" : window.errors.front());
  ASSERT_FALSE(window.titles.empty());
  EXPECT_NE(window.titles.back().find(c.listed), std::string::npos) << window.titles.back();
  programmer::ReleaseAdapter(state);

  configurator::MemoryFormView view;
  RecordingDialogs dialogs;
  configurator::Configurator form(*library, view, dialogs);
  form.OnCreate();
  form.N11Click();
  EXPECT_EQ(view.GetStatusPanelText(0),
            std::string("Работа с устройством: ") + c.listed + " (Тип: " + c.type + ")");
  EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.front();
  form.ClosePort();
}

INSTANTIATE_TEST_SUITE_P(Chips, EmulatedProgramsTest,
                         ::testing::Values(Case{"BM", eeprom::Layout(eeprom::Chip::BM),
                                                "Программатор КР1878ВЕ1", "BM"},
                                           Case{"FT2232C_93C46", eeprom::Layout(eeprom::Chip::FT2232C, 64),
                                                "Программатор КР1878ВЕ1 A", "2232C"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A 93C56 holding one 93C46 image (with the signature in its User Area) in both halves reads like that
// 93C46. A descriptor written through the command line must keep the signature: the part's real size shows
// at the first word written, and the descriptor and the User Area go onto the 93C56 as a whole image.
TEST(EmulatedPartInDoubt, ADescriptorWriteOnAPartWhoseHalvesRepeatKeepsTheSignature) {
  const std::filesystem::path state = testing_support::MakeTempDir("q7-emulated-state-");
  ASSERT_FALSE(state.empty());
  const testing_support::ScopedEnv stateHome("XDG_STATE_HOME", state.string());
  FtdiEmulator emulator;
  EmulatedChipSpec spec;
  spec.chip = eeprom::Chip::FT2232C;
  spec.eepromWords = eeprom::k93C56Words;
  const eeprom::Layout small(eeprom::Chip::FT2232C, eeprom::k93C46Words);
  eeprom::Image half = Programmed(small, "DLP USB2232M");
  const std::string signature = "Quorin7Box";
  ASSERT_EQ(eeprom::WriteUserArea(small, half, reinterpret_cast<const std::uint8_t*>(signature.data()),
                                  static_cast<DWORD>(signature.size())),
            FT_OK);
  spec.eeprom = half;
  spec.eeprom.insert(spec.eeprom.end(), half.begin(), half.end());
  emulator.Plug(spec);
  std::string error;
  auto library = LibftdiLibrary::Create(error);
  ASSERT_NE(library, nullptr) << error;

  std::ostringstream out, err;
  cli::Console console{out, err};
  cli::EepromWriteOptions write;
  write.description = "Programmer";
  write.noBackup = true;
  EXPECT_EQ(cli::RunEepromWrite(*library, console, write), cli::kDone) << err.str();
  EXPECT_NE(err.str().find("User Area записана обратно: 10 байт"), std::string::npos) << err.str();

  const eeprom::Image after = emulator.Eeprom(0);
  const eeprom::Layout big(eeprom::Chip::FT2232C, eeprom::k93C56Words);
  EXPECT_TRUE(eeprom::ChecksumValid(big, after));
  eeprom::Descriptor descriptor;
  EXPECT_EQ(eeprom::Decode(big, after, descriptor), FT_OK);
  EXPECT_EQ(descriptor.description, "Programmer");
  std::ostringstream text;
  cli::Console reading{text, err};
  EXPECT_EQ(cli::RunUaRead(*library, reading, 0), cli::kDone) << err.str();
  EXPECT_EQ(text.str(), signature + "\n") << err.str();
  std::filesystem::remove_all(state);
}

// --- what the commands cost on the bus -----------------------------------------------------------------

// The reads of one size probe on `part`, counted on a copy with the part's wrap-around, and the two reads
// after the first word written that tell the size of a part whose words repeat (`writing`).
std::size_t ProbeReads(eeprom::Chip chip, const eeprom::Image& part, bool writing) {
  eeprom::PartProbe probe;
  eeprom::ProbePart(
      chip,
      [&](unsigned address, std::uint16_t& word) {
        word = part[address & (part.size() - 1)];
        return static_cast<FT_STATUS>(FT_OK);
      },
      probe);
  return probe.reads + (writing && probe.SizeInDoubt() ? 2 : 0);
}

class EmulatedCommandCostTest : public ::testing::TestWithParam<eeprom::Layout> {};

// Each command and each window action reads the part once (the size probe), writes each changed word once
// and reads the whole part back once per write: a bound from the part's size that reading the part again
// for each library call exceeds several times over.
TEST_P(EmulatedCommandCostTest, EachCommandReadsThePartOnceAndEachWriteReadsItBackOnce) {
  const eeprom::Layout layout = GetParam();
  const std::filesystem::path state = testing_support::MakeTempDir("q7-emulated-state-");
  ASSERT_FALSE(state.empty());
  const testing_support::ScopedEnv stateHome("XDG_STATE_HOME", state.string());
  const testing_support::ScopedEnv runtime("XDG_RUNTIME_DIR", state.string());
  FtdiEmulator emulator;
  EmulatedChipSpec spec;
  spec.chip = layout.chip;
  spec.eepromWords = layout.words;
  spec.eeprom = Programmed(layout, "DLP USB232M");
  emulator.Plug(spec);
  std::string error;
  auto library = LibftdiLibrary::Create(error);
  ASSERT_NE(library, nullptr) << error;

  struct Command {
    const char* name;
    std::size_t readBacks;  // the writes it makes, each read back whole
    std::function<bool(std::string& failure)> run;
  };
  const Command commands[] = {
      {"configurator open", 0,
       [&](std::string& failure) {
         configurator::MemoryFormView view;
         RecordingDialogs dialogs;
         configurator::Configurator form(*library, view, dialogs);
         form.OnCreate();
         form.N11Click();
         form.ClosePort();
         for (const auto& text : dialogs.shown) failure += text + "\n";
         return dialogs.shown.empty();
       }},
      {"ua write", 1,
       [&](std::string& failure) {
         std::ostringstream out, err;
         cli::Console console{out, err};
         const bool done = cli::RunUaWrite(*library, console, 0, std::string("Quorin7Box"), std::nullopt,
                                           true) == cli::kDone;
         failure = err.str();
         return done;
       }},
      {"eeprom write --description", 2,
       [&](std::string& failure) {
         std::ostringstream out, err;
         cli::Console console{out, err};
         cli::EepromWriteOptions write;
         write.description = "Quorin7Box programmer";
         write.noBackup = true;
         const bool done = cli::RunEepromWrite(*library, console, write) == cli::kDone;
         failure = err.str();
         return done;
       }},
  };
  for (const Command& command : commands) {
    SCOPED_TRACE(command.name);
    const eeprom::Image before = emulator.Eeprom(0);
    const auto counts = emulator.EepromTransfers(0);
    std::string failure;
    ASSERT_TRUE(command.run(failure)) << failure;
    const auto now = emulator.EepromTransfers(0);
    EXPECT_LE(now.reads - counts.reads,
              ProbeReads(layout.chip, before, command.readBacks > 0) + command.readBacks * layout.words);
    std::size_t changed = 0;
    for (std::size_t k = 0; k < before.size(); ++k) changed += before[k] != emulator.Eeprom(0)[k] ? 1 : 0;
    if (command.readBacks <= 1) {
      EXPECT_EQ(now.writes - counts.writes, changed);
    }
  }
  std::filesystem::remove_all(state);
}

INSTANTIATE_TEST_SUITE_P(Parts, EmulatedCommandCostTest,
                         ::testing::Values(eeprom::Layout(eeprom::Chip::BM),
                                           eeprom::Layout(eeprom::Chip::FT2232C, eeprom::k93C46Words),
                                           eeprom::Layout(eeprom::Chip::FT2232C, eeprom::k93C66Words)),
                         [](const auto& info) {
                           return std::string(info.param.chip == eeprom::Chip::BM ? "BM_" : "FT2232C_") +
                                  eeprom::PartName(info.param.words);
                         });

// The words one window action read are not the next action's: the configurator shows what another
// program wrote through the other channel in between.
TEST(EmulatedConfigurator, EachWindowActionReadsWhatThePartHoldsThen) {
  FtdiEmulator emulator;
  EmulatedChipSpec spec;
  spec.chip = eeprom::Chip::FT2232C;
  spec.eepromWords = eeprom::k93C56Words;
  const eeprom::Layout layout(eeprom::Chip::FT2232C, eeprom::k93C56Words);
  spec.eeprom = Programmed(layout, "DLP USB2232M");
  const std::string before = "before";
  ASSERT_EQ(eeprom::WriteUserArea(layout, spec.eeprom, reinterpret_cast<const std::uint8_t*>(before.data()),
                                  static_cast<DWORD>(before.size())),
            FT_OK);
  emulator.Plug(spec);
  std::string error;
  auto library = LibftdiLibrary::Create(error);
  ASSERT_NE(library, nullptr) << error;
  configurator::MemoryFormView view;
  RecordingDialogs dialogs;
  configurator::Configurator form(*library, view, dialogs);
  form.OnCreate();
  form.N11Click();
  EXPECT_EQ(view.GetText(configurator::form_names::kUserAreaMemo), before);

  auto other = LibftdiLibrary::Create(error);  // another program, on channel B
  ASSERT_NE(other, nullptr) << error;
  FT_HANDLE b = nullptr;
  ASSERT_EQ(other->FT_Open(1, &b), FT_OK) << other->LastErrorText();
  std::string after = "after!";
  ASSERT_EQ(other->FT_EE_UAWrite(b, reinterpret_cast<UCHAR*>(after.data()), static_cast<DWORD>(after.size())),
            FT_OK)
      << other->LastErrorText();
  EXPECT_EQ(other->FT_Close(b), FT_OK);

  form.N6Click();
  EXPECT_EQ(view.GetText(configurator::form_names::kUserAreaMemo), after);
  EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.front();
  form.ClosePort();
}

}  // namespace
}  // namespace adapter::libftdi
