// A programmer with its windows over a recording fake adapter, with scripted boxes and file dialogs.
#pragma once

#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "programmer/core/state.h"
#include "programmer/gui/dialogs.h"
#include "programmer/gui/programmer_windows.h"
#include "tests/adapter/fake_adapter_library.h"
#include "tests/adapter/last_call_detail.h"

namespace programmer::testing {

// The fake adapter with a programmer board behind it: the acknowledge line D6 follows the strobe D4 of
// the last byte written (strobe low: acknowledged; strobe high: ready), so a run goes through. With a
// budget of acknowledges the board stops answering after that many, and the run waits until "Отмена".
// It also counts adapter calls made on the GUI thread while a worker may still use the adapter.
class BoardFake : public adapter::testing::FakeAdapterLibrary {
 public:
  std::atomic<int> acknowledgeBudget{1 << 30};
  std::atomic<int> guiCallsWhileBusy{0};
  const ProgrammerState* state = nullptr;
  std::thread::id guiThread = std::this_thread::get_id();

  FT_STATUS FT_ListDevices(void* a, void* b, DWORD f) override {
    Check();
    return FakeAdapterLibrary::FT_ListDevices(a, b, f);
  }
  FT_STATUS FT_Open(int n, FT_HANDLE* h) override {
    Check();
    return FakeAdapterLibrary::FT_Open(n, h);
  }
  FT_STATUS FT_Close(FT_HANDLE h) override {
    Check();
    return FakeAdapterLibrary::FT_Close(h);
  }
  FT_STATUS FT_SetBitMode(FT_HANDLE h, UCHAR m, UCHAR e) override {
    Check();
    return FakeAdapterLibrary::FT_SetBitMode(h, m, e);
  }
  FT_STATUS FT_Purge(FT_HANDLE h, ULONG m) override {
    Check();
    return FakeAdapterLibrary::FT_Purge(h, m);
  }
  FT_STATUS FT_Write(FT_HANDLE h, void* buffer, DWORD n, DWORD* written) override {
    Check();
    if (n) {
      const UCHAR byte = static_cast<UCHAR*>(buffer)[n - 1];
      const bool strobeLow = (byte & 0x10) == 0;
      const bool wasLow = (last_.load() & 0x10) == 0;
      if (strobeLow && !wasLow) acknowledged_.store(acknowledgeBudget.fetch_sub(1) > 0);
      if (!strobeLow) acknowledged_.store(false);
      last_.store(byte);
    }
    return FakeAdapterLibrary::FT_Write(h, buffer, n, written);
  }
  // Not recorded: the waits poll this back to back.
  FT_STATUS FT_GetBitMode(FT_HANDLE, UCHAR* pins) override {
    Check();
    *pins = acknowledged_.load() ? 0xBF : 0xFF;
    return FT_OK;
  }

 private:
  void Check() {
    if (state && std::this_thread::get_id() == guiThread && state->worker.Busy()) ++guiCallsWhileBusy;
  }
  std::atomic<UCHAR> last_{0xFF};
  std::atomic<bool> acknowledged_{false};
};

struct BoxShown {
  QString owner;  // object name of the owner window, empty without one
  QString caption;
  QString text;
  BoxIcon icon;
  QString detail;  // the adapter library's detail under the text, empty without one
};

class ScriptedBoxes : public MessageBoxes {
 public:
  std::vector<BoxShown> shown;
  void Show(QWidget* owner, const QString& caption, const QString& text, BoxIcon icon) override {
    Show(owner, caption, text, icon, QString());
  }
  void Show(QWidget* owner, const QString& caption, const QString& text, BoxIcon icon,
            const QString& detail) override {
    shown.push_back({owner ? owner->objectName() : QString(), caption, text, icon, detail});
  }
};

class ScriptedFiles : public FileDialogs {
 public:
  struct Asked {
    std::vector<std::string> labels;
    std::vector<std::string> patterns;
    QString initial;
  };
  std::vector<Asked> asked;
  std::vector<std::optional<QString>> answers;  // in order; nothing left = cancelled
  std::optional<QString> OpenExistingFile(QWidget*, const std::vector<texts::FileFilter>& filters,
                                          const QString& initial) override {
    Asked a;
    for (const auto& f : filters) {
      a.labels.push_back(f.label);
      a.patterns.push_back(f.patterns);
    }
    a.initial = initial;
    asked.push_back(a);
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
};

// The User Area of an adapter that is a programmer.
inline std::vector<std::uint8_t> SignatureUserArea() {
  std::vector<std::uint8_t> ua(64, 0);
  const std::string sig = "Quorin7Box";
  std::copy(sig.begin(), sig.end(), ua.begin());
  return ua;
}

struct Rig {
  // Each call's detail replaces the last one, as a backend's does.
  adapter::testing::LastCallDetail<BoardFake> lib;
  std::unique_ptr<ProgrammerState> state;
  ScriptedBoxes boxes;
  QtMessageBoxes realBoxes;
  ScriptedFiles files;
  std::unique_ptr<ProgrammerWindows> windows;

  explicit Rig(std::vector<std::string> descriptions = {"Programmer A"}, bool real = false) {
    lib.descriptions = std::move(descriptions);
    lib.userArea = SignatureUserArea();
    state = std::make_unique<ProgrammerState>(lib);
    lib.state = state.get();
    if (real) {
      windows = std::make_unique<ProgrammerWindows>(*state, realBoxes, files);
    } else {
      windows = std::make_unique<ProgrammerWindows>(*state, boxes, files);
    }
  }
  ~Rig() {
    windows.reset();
    lib.state = nullptr;
  }
  MainWindow& Main() { return windows->Main(); }

  // Runs `during` inside the progress window's modal loop once it is up, while `command` (normally
  // "Программирование") runs. Returns when the command has returned.
  void WhileProgress(int command, std::function<void(ProgressWindow*)> during) {
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(windows.get(), &ProgrammerWindows::ProgressWindowStarted, windows.get(),
                                   [connection, during](ProgressWindow* w) {
                                     QObject::disconnect(*connection);
                                     QTimer::singleShot(0, w, [w, during] { during(w); });
                                   });
    // Whatever happens in `during`, no test is left hanging in the modal loop.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [this] {
      if (auto* p = windows->Progress()) p->End(0);
    });
    watchdog.start(30000);
    windows->DispatchCommand(command);
    QObject::disconnect(*connection);
  }
};

}  // namespace programmer::testing
