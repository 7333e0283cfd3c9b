// Dialogs over QMessageBox: each kind of box with its caption, icon and buttons, no owner window, modal
// to the whole application.
#pragma once

#include <QMessageBox>
#include <functional>

#include "configurator/core/dialogs.h"

namespace configurator {

// The message box of a kind, ready to exec(): caption, icon, buttons and text. Owned by the caller.
std::unique_ptr<QMessageBox> MakeBox(BoxKind kind, const std::string& text);
// That box with the adapter library's detail as its informative text (the paragraph under the text),
// shown as plain text; an empty detail leaves the box exactly as MakeBox(kind, text).
std::unique_ptr<QMessageBox> MakeBox(BoxKind kind, const std::string& text, const std::string& detail);

class QtDialogs : public Dialogs {
 public:
  bool Show(BoxKind kind, const std::string& text) override;
  bool Show(BoxKind kind, const std::string& text, const std::string& detail) override;
};

}  // namespace configurator
