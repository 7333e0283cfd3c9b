// The hidden raw dump: the key sequence in Edit1 that shows Button1, and the EEPROM words written as text
// lines into the dump file.
#include <algorithm>

#include "configurator/core/configurator.h"

namespace configurator {

using namespace form_names;

void Configurator::Edit1KeyPress(char32_t key) {
  Guarded([&] {
    auto& window = state_.KeyWindow;
    std::move(window.begin() + 1, window.end(), window.begin());
    window.back() = key;
    if (std::equal(window.begin(), window.end(), kDumpKeySequence.begin(), kDumpKeySequence.end())) {
      view_.SetVisible(kDumpButton, !view_.GetVisible(kDumpButton));
    }
  });
}

void Configurator::Button1Click() {
  Guarded([&] { Dump(); });
}

void Configurator::Dump() {
  if (state_.hPort == nullptr) {
    Show(Result{Operation::Dump, Outcome::NoAdapter});
    return;
  }
  // Nothing is read from the adapter when there is nowhere to put it.
  if (state_.DumpStream == nullptr) {
    if (const Result checked = CheckDumpFile(state_.DumpFile); checked.outcome != Outcome::Done) {
      Show(checked);
      return;
    }
  }
  Show(WriteDump(ReadDumpWords(Open()), state_.DumpFile, state_.DumpStream));
}

}  // namespace configurator
