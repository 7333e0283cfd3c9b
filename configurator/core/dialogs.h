// The configurator's message boxes. Every box is modal, has no owner window and holds the handler until
// it is answered. The logic chooses the kind and the text (UTF-8); the front end draws the box with the
// caption, icon and buttons of that kind (BoxLookOf) and returns the answer.
#pragma once

#include <string>
#include <string_view>

namespace configurator {

enum class BoxKind {
  Failure,  // "ERROR", error icon, OK. Every failure, always through Configurator::ShowError.
  Done,     // "Message", no icon, OK. Reports of success; the dump's "Нет открытого порта".
  ConfirmRisk,   // "Warning", warning icon, Yes/No. Erasing the EEPROM, unlocking or keeping a Vendor ID.
  ConfirmClear,  // "Message", question icon, Yes/No. Clearing the User Area.
  Exception,     // "Ulvenstack", error icon, OK. The application's exception box; other windows disabled.
};

enum class BoxIcon { None, Error, Warning, Question };
enum class BoxButtons { Ok, YesNo };

struct BoxLook {
  std::string_view caption;
  BoxIcon icon;
  BoxButtons buttons;
};

constexpr BoxLook BoxLookOf(BoxKind kind) {
  switch (kind) {
    case BoxKind::Failure:
      return {"ERROR", BoxIcon::Error, BoxButtons::Ok};
    case BoxKind::Done:
      return {"Message", BoxIcon::None, BoxButtons::Ok};
    case BoxKind::ConfirmRisk:
      return {"Warning", BoxIcon::Warning, BoxButtons::YesNo};
    case BoxKind::ConfirmClear:
      return {"Message", BoxIcon::Question, BoxButtons::YesNo};
    case BoxKind::Exception:
      return {"Ulvenstack", BoxIcon::Error, BoxButtons::Ok};
  }
  return {"ERROR", BoxIcon::Error, BoxButtons::Ok};
}

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows a box of `kind` with `text` and returns when it is closed. An Exception box's text already
  // carries its full stop (ExceptionText), so the front end shows it as given. For Yes/No boxes: true = Yes;
  // a box closed any other way counts as No. OK boxes return true.
  virtual bool Show(BoxKind kind, const std::string& text) = 0;
  // The same box with the adapter library's detail (LastErrorText) as a second paragraph below `text`,
  // which stays exactly as given. An empty detail is the box above. Front ends with a place of their own
  // for it (a message box's informative text, a console line) override this.
  virtual bool Show(BoxKind kind, const std::string& text, const std::string& detail) {
    return Show(kind, detail.empty() ? text : text + "\n\n" + detail);
  }
};

// The text of the exception box: the message with a full stop appended when its last character sorts
// above the full stop (a message ending in a letter or digit gets one; one ending in "." or ")" does not).
std::string ExceptionText(std::string_view message);

}  // namespace configurator
