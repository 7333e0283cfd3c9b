/*
 * Joins the main form, its view, the message boxes and the handlers into one object, and turns
 * exceptions thrown during event delivery into a message box.
 */
#include "configurator/gui/ulvenstack.h"

#include <QIcon>
#include <exception>

#include "adapter/backend.h"

namespace configurator {

// A passed `dialogs` is held by reference, not owned, so it must outlive this object.
Ulvenstack::Ulvenstack(adapter::AdapterLibrary& library, const MakerInfo& maker, Dialogs* dialogs)
    : view_(form_),
      dialogs_(dialogs ? *dialogs : static_cast<Dialogs&>(qtDialogs_)),
      core_(library, view_, dialogs_),
      about_(maker, &form_) {
  form_.setWindowIcon(QIcon(":/ulvenstack/ulvenstack.png"));
  // The core needs the form's view to be built, so the form gets its handlers only here.
  form_.Bind(&core_, &about_);
}

void Ulvenstack::Create() { core_.OnCreate(); }

void Ulvenstack::Show() { form_.show(); }

void Ulvenstack::Start() {
  Create();
  Show();
}

void Ulvenstack::TellAdaptersUnavailable(const std::string& reason) {
  dialogs_.Show(BoxKind::Failure, adapter::kAdaptersUnavailableText, reason);
}

UlvenstackApplication::UlvenstackApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool UlvenstackApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowExceptionBox(e.what());
  } catch (...) {
    ShowExceptionBox("Unknown exception");
  }
  // The throw left no result from the handler, so the event reports false.
  return false;
}

void ShowExceptionBox(const std::string& message) {
  MakeBox(BoxKind::Exception, ExceptionText(message))->exec();
}

}  // namespace configurator
