// The road of one adapter through every program, on emulated chips driven by the real libftdi1 and libusb:
// our own configurator (through the command line's eeprom/ua commands) writes a Cyrillic description and
// the programmer signature; after the adapter is plugged in again, `list`, the programmer's menu and title,
// and the configurator's status bar all show the description as it was typed.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace adapter::libftdi
