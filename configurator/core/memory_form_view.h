// A FormView held in memory: a map from control name to its values, starting as the form resource
// declares the form (Edit1 read-only, Button1 hidden, no list selection, the device items disabled, the
// EEPROM and User Area items enabled, the status bar's first texts). The tests drive the configurator
// through it and read what the logic left in it.
//
// It holds exactly the form's controls and menu items (form_names::kControls, kMenuItems). A name the
// form does not have is a fault of the calling code, not a state of the form: every operation on one
// throws std::invalid_argument naming it, so a mistyped name fails the first run or test that reaches it
// instead of writing into a control nobody reads.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "configurator/core/form_view.h"

namespace configurator {

class MemoryFormView : public FormView {
 public:
  MemoryFormView();

  void SetText(std::string_view control, const std::string& text) override;
  std::string GetText(std::string_view control) const override;
  void SetItemIndex(std::string_view control, int index) override;
  int GetItemIndex(std::string_view control) const override;
  void SetChecked(std::string_view control, bool checked) override;
  bool GetChecked(std::string_view control) const override;
  void SetEnabled(std::string_view control, bool enabled) override;
  bool GetEnabled(std::string_view control) const override;
  void SetVisible(std::string_view control, bool visible) override;
  bool GetVisible(std::string_view control) const override;
  void SetReadOnly(std::string_view control, bool readOnly) override;
  bool GetReadOnly(std::string_view control) const override;
  void SetMenuItemEnabled(std::string_view item, bool enabled) override;
  bool GetMenuItemEnabled(std::string_view item) const override;
  void SetMenuItemCaption(std::string_view item, const std::string& caption) override;
  std::string GetMenuItemCaption(std::string_view item) const override;
  void SetMenuItemVisible(std::string_view item, bool visible) override;
  bool GetMenuItemVisible(std::string_view item) const override;
  void SetStatusPanelText(int panel, const std::string& text) override;
  std::string GetStatusPanelText(int panel) const override;

 private:
  struct Control {
    std::string text;
    int itemIndex = -1;
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    bool readOnly = false;
  };
  Control& At(std::string_view name);
  const Control& At(std::string_view name) const;
  Control& Item(std::string_view name);
  const Control& Item(std::string_view name) const;

  std::map<std::string, Control, std::less<>> controls_;
  std::map<std::string, Control, std::less<>> menu_;
  std::map<int, std::string> panels_;
};

}  // namespace configurator
