// The in-memory form holds exactly the form's controls and menu items: a name the form does not have is
// refused by every operation, so a mistyped name in the logic or the command line cannot pass unnoticed.
#include "configurator/core/memory_form_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace configurator::testing {
namespace {

using Operation = std::function<void(MemoryFormView&, std::string_view)>;

struct NamedOperation {
  const char* what;
  Operation run;
};

// Every operation of FormView that takes a control's name.
const NamedOperation kControlOperations[] = {
    {"SetText", [](MemoryFormView& v, std::string_view n) { v.SetText(n, "x"); }},
    {"GetText", [](MemoryFormView& v, std::string_view n) { (void)v.GetText(n); }},
    {"SetItemIndex", [](MemoryFormView& v, std::string_view n) { v.SetItemIndex(n, 1); }},
    {"GetItemIndex", [](MemoryFormView& v, std::string_view n) { (void)v.GetItemIndex(n); }},
    {"SetChecked", [](MemoryFormView& v, std::string_view n) { v.SetChecked(n, true); }},
    {"GetChecked", [](MemoryFormView& v, std::string_view n) { (void)v.GetChecked(n); }},
    {"SetEnabled", [](MemoryFormView& v, std::string_view n) { v.SetEnabled(n, false); }},
    {"GetEnabled", [](MemoryFormView& v, std::string_view n) { (void)v.GetEnabled(n); }},
    {"SetVisible", [](MemoryFormView& v, std::string_view n) { v.SetVisible(n, false); }},
    {"GetVisible", [](MemoryFormView& v, std::string_view n) { (void)v.GetVisible(n); }},
    {"SetReadOnly", [](MemoryFormView& v, std::string_view n) { v.SetReadOnly(n, true); }},
    {"GetReadOnly", [](MemoryFormView& v, std::string_view n) { (void)v.GetReadOnly(n); }},
};

// Every operation of FormView that takes a menu item's name.
const NamedOperation kMenuOperations[] = {
    {"SetMenuItemEnabled", [](MemoryFormView& v, std::string_view n) { v.SetMenuItemEnabled(n, false); }},
    {"GetMenuItemEnabled", [](MemoryFormView& v, std::string_view n) { (void)v.GetMenuItemEnabled(n); }},
    {"SetMenuItemCaption", [](MemoryFormView& v, std::string_view n) { v.SetMenuItemCaption(n, "x"); }},
    {"GetMenuItemCaption", [](MemoryFormView& v, std::string_view n) { (void)v.GetMenuItemCaption(n); }},
    {"SetMenuItemVisible", [](MemoryFormView& v, std::string_view n) { v.SetMenuItemVisible(n, false); }},
    {"GetMenuItemVisible", [](MemoryFormView& v, std::string_view n) { (void)v.GetMenuItemVisible(n); }},
};

// Names the form does not have as controls: typos, a wrong case, numbers the form skips, a menu item's
// name, an empty name.
const char* const kNotControls[] = {"Edit8",   "Edit0", "edit1", "Edit1 ",  "ComboBox9", "CheckBox4",
                                    "Label16", "Memo2", "N1",    "EEPROM1", ""};
// Names the form does not have as menu items, a control's name among them.
const char* const kNotMenuItems[] = {"N13", "N0", "n1", "N51", "Edit1", "Button1", ""};

void ExpectRefused(const NamedOperation& operation, const char* name) {
  MemoryFormView view;
  try {
    operation.run(view, name);
    ADD_FAILURE() << operation.what << "(\"" << name << "\") was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("\"" + std::string(name) + "\""), std::string::npos)
        << operation.what << ": the message does not name the control: " << e.what();
  }
}

TEST(MemoryFormViewTest, EveryOperationRefusesANameTheFormDoesNotHave) {
  for (const auto& operation : kControlOperations) {
    for (const char* name : kNotControls) ExpectRefused(operation, name);
  }
  for (const auto& operation : kMenuOperations) {
    for (const char* name : kNotMenuItems) ExpectRefused(operation, name);
  }
}

// A refused name is not added on the way: it stays unknown to every later call.
TEST(MemoryFormViewTest, ARefusedNameIsNotCreated) {
  MemoryFormView view;
  EXPECT_THROW(view.SetText("Edit8", "typo"), std::invalid_argument);
  EXPECT_THROW((void)view.GetText("Edit8"), std::invalid_argument);
  EXPECT_THROW(view.SetMenuItemEnabled("N13", true), std::invalid_argument);
  EXPECT_THROW((void)view.GetMenuItemEnabled("N13"), std::invalid_argument);
}

// Every control and menu item of the form is there from the start and keeps what is put into it, apart
// from the others.
TEST(MemoryFormViewTest, EveryControlAndMenuItemOfTheFormHoldsItsOwnValues) {
  MemoryFormView view;
  for (std::string_view name : form_names::kControls) {
    const std::string text = "text of " + std::string(name);
    view.SetText(name, text);
    view.SetItemIndex(name, static_cast<int>(name.size()));
    view.SetEnabled(name, false);
  }
  for (std::string_view name : form_names::kControls) {
    EXPECT_EQ(view.GetText(name), "text of " + std::string(name));
    EXPECT_EQ(view.GetItemIndex(name), static_cast<int>(name.size())) << name;
    EXPECT_FALSE(view.GetEnabled(name)) << name;
  }
  for (std::string_view item : form_names::kMenuItems) {
    view.SetMenuItemCaption(item, "caption of " + std::string(item));
    view.SetMenuItemVisible(item, false);
  }
  for (std::string_view item : form_names::kMenuItems) {
    EXPECT_EQ(view.GetMenuItemCaption(item), "caption of " + std::string(item));
    EXPECT_FALSE(view.GetMenuItemVisible(item)) << item;
  }
}

}  // namespace
}  // namespace configurator::testing
