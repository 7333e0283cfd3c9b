// FormView over the real widgets of the main form, by object name. The memo gives back every character
// the logic put into it: CR LF pairs are its line breaks, a lone CR or LF is shown as its control picture
// (U+240D, U+240A), and everything else stands as it is (qt_form_view.cpp tells why).
#pragma once

#include "configurator/core/form_view.h"

namespace configurator {

class MainForm;

class QtFormView : public FormView {
 public:
  explicit QtFormView(MainForm& form) : form_(form) {}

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
  MainForm& form_;
};

}  // namespace configurator
