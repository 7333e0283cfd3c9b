// The road of one adapter through every program, on emulated chips driven by the real libftdi1 and libusb:
// our own configurator (through the command line's eeprom/ua commands) writes a Cyrillic description and
// the programmer signature; after the adapter is plugged in again, `list`, the programmer's menu and title,
// and the configurator's status bar all show the description as it was typed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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
  ASSERT_TRUE(programmer::OpenAdapter(state, window, 0));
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

}  // namespace
}  // namespace adapter::libftdi
