// The configurator's window as its logic sees it: operations on the main form's controls, addressed by
// the control's name ("Edit1", "ComboBox6", "Label19", "N12", "StatusBar1" panels by number). The Qt form
// implements it over widgets whose object names are these names; the command line and the tests
// implement it over a map (MemoryFormView). The logic never touches a widget any other way.
//
// Texts are UTF-8. The core converts adapter bytes to and from them with the Windows-1251 codec
// (cp1251.h); a view that lets the user type should refuse characters that FitsCp1251() rejects.
// The memo (`Memo1`) holds one character per User Area byte and separates its lines with CR LF ("\r\n")
// in both directions, exactly as the User Area stores them. A view gives back every character the logic
// put into it, a lone CR or LF included; a widget that would change one shows it in a form of its own and
// converts at the view.
//
// Controls and menu items of the form, by their names and in groups: form_controls.h (form_names).
#pragma once

#include <string>
#include <string_view>

#include "configurator/core/form_controls.h"

namespace configurator {

// The system colours the form uses; the form resource sets them, the logic does not change them.
enum class SystemColour { ButtonFace, ScrollBar, Highlight };

class FormView {
 public:
  virtual ~FormView() = default;

  // Text of an edit box or of the memo; caption of a label or static text.
  virtual void SetText(std::string_view control, const std::string& text) = 0;
  virtual std::string GetText(std::string_view control) const = 0;

  // Selected item of a drop-down list; -1 = no selection.
  virtual void SetItemIndex(std::string_view control, int index) = 0;
  virtual int GetItemIndex(std::string_view control) const = 0;

  // Ticked state of a check box.
  virtual void SetChecked(std::string_view control, bool checked) = 0;
  virtual bool GetChecked(std::string_view control) const = 0;

  // Enabled state of a control.
  virtual void SetEnabled(std::string_view control, bool enabled) = 0;
  virtual bool GetEnabled(std::string_view control) const = 0;

  // Visibility of a control (Button1).
  virtual void SetVisible(std::string_view control, bool visible) = 0;
  virtual bool GetVisible(std::string_view control) const = 0;

  // Read-only state of an edit box (Edit1).
  virtual void SetReadOnly(std::string_view control, bool readOnly) = 0;
  virtual bool GetReadOnly(std::string_view control) const = 0;

  // Background colour of a control. The logic never calls it; it is here so every control operation of
  // the form has one name.
  virtual void SetColour(std::string_view /*control*/, SystemColour /*colour*/) {}

  // Menu items, by name ("N1", "N11", ...).
  virtual void SetMenuItemEnabled(std::string_view item, bool enabled) = 0;
  virtual bool GetMenuItemEnabled(std::string_view item) const = 0;
  virtual void SetMenuItemCaption(std::string_view item, const std::string& caption) = 0;
  virtual std::string GetMenuItemCaption(std::string_view item) const = 0;
  virtual void SetMenuItemVisible(std::string_view item, bool visible) = 0;
  virtual bool GetMenuItemVisible(std::string_view item) const = 0;

  // Panels of StatusBar1: 0 = connection state, 1 = number of adapters found.
  virtual void SetStatusPanelText(int panel, const std::string& text) = 0;
  virtual std::string GetStatusPanelText(int panel) const = 0;
};

}  // namespace configurator
