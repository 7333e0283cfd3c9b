// The configurator's windows and logic put together: the main form with its FormView, the message
// boxes, the configurator's handlers, and the hidden About window. main() makes one; the tests make one
// over the recording fake or a bench, with scripted message boxes where they need them.
#pragma once

#include <QApplication>
#include <memory>
#include <string>

#include "adapter/adapter_library.h"
#include "configurator/core/configurator.h"
#include "configurator/gui/about_window.h"
#include "configurator/gui/main_form.h"
#include "configurator/gui/qt_dialogs.h"
#include "configurator/gui/qt_form_view.h"

namespace configurator {

class Ulvenstack {
 public:
  // `dialogs`: the message boxes to use; null = real QMessageBox windows.
  Ulvenstack(adapter::AdapterLibrary& library, const MakerInfo& maker, Dialogs* dialogs = nullptr);

  // The form's creation event (OnCreate: defaults, library check, first device search), then the form
  // is shown. Start() = Create() + Show().
  void Create();
  void Show();
  void Start();

  // Tells the user once that real adapters cannot be reached: a failure box with `reason` as its detail.
  void TellAdaptersUnavailable(const std::string& reason);

  MainForm& Form() { return form_; }
  FormView& View() { return view_; }
  Configurator& Core() { return core_; }
  AboutWindow& About() { return about_; }

 private:
  MainForm form_;
  QtFormView view_;
  QtDialogs qtDialogs_;
  Dialogs& dialogs_;
  Configurator core_;
  AboutWindow about_;
};

// The application object: an exception escaping an event handler is shown in the exception box
// (caption "Ulvenstack", the message with its full stop) and the program goes on.
class UlvenstackApplication : public QApplication {
  Q_OBJECT
 public:
  UlvenstackApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the exception box for `message` (full-stop rule applied).
void ShowExceptionBox(const std::string& message);

}  // namespace configurator
