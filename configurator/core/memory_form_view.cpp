/*
 * Keeps the window's state as plain values, so the logic can run without widgets. The constructor
 * makes one entry for each listed name and sets the starting values; no control or menu item is
 * added later. The accessors find their entry through At (controls) or Item (menu items), which
 * share the lookup in Named, and read or write one field of it. Status bar panels stand apart, in
 * a map keyed by number.
 */
#include "configurator/core/memory_form_view.h"

#include <stdexcept>

namespace configurator {
namespace {

using namespace form_names;

// Serves const and non-const maps alike, since `auto&` takes on the constness of `map`. The maps
// compare with std::less<>, so the string_view is looked up without building a std::string. `what`
// only words the exception.
template <typename Map>
auto& Named(Map& map, std::string_view name, const char* what) {
  auto it = map.find(name);
  if (it == map.end())
    throw std::invalid_argument("MemoryFormView: the form has no " + std::string(what) + " \"" +
                                std::string(name) + "\"");
  return it->second;
}

}  // namespace

MemoryFormView::MemoryFormView() {
  // The entries come first: At and Item throw for a name that has none, and the lines below go
  // through them.
  for (std::string_view name : kControls) controls_.emplace(std::string(name), Control{});
  for (std::string_view name : kMenuItems) menu_.emplace(std::string(name), Control{});
  // The form as its resource declares it, ahead of OnCreate.
  At(kVendorIdEdit).readOnly = true;
  At(kDumpButton).visible = false;
  At(kUserAreaLabel).text = "Содержание User Area";
  At(kUserAreaWarningText).text = "Внимание! При записи параметров USB, все данные в UserArea уничтожаются!";
  for (std::string_view name : kDescriptorCombos) At(name).itemIndex = -1;
  // Captions repeat between menus ("Читать" belongs to both N1 and N6), so an item is told by its
  // name, not its caption. A name that kMenuItems lacked would make the constructor throw.
  const std::pair<std::string_view, std::string_view> menu[] = {{kFileMenu, "Файл"},
                                                                {kSearchItem, "Поиск устройств"},
                                                                {kOpenPortMenu, "Открыть порт"},
                                                                {kDevice1Item, "Устройство 1"},
                                                                {kDevice2Item, "Устройство 2"},
                                                                {kDevice3Item, "Устройство 3"},
                                                                {kDevice4Item, "Устройство 4"},
                                                                {kExitItem, "Выход"},
                                                                {kEepromMenu, "EEPROM"},
                                                                {kEepromReadItem, "Читать"},
                                                                {kEepromWriteItem, "Записать"},
                                                                {kEepromEraseItem, "Стереть"},
                                                                {kUserAreaMenu, "User Area"},
                                                                {kUserAreaReadItem, "Читать"},
                                                                {kUserAreaWriteItem, "Записать"},
                                                                {kUserAreaClearItem, "Очистить"},
                                                                {kHelpMenu, "Помощь"},
                                                                {kAboutItem, "О программе..."}};
  for (const auto& [name, caption] : menu) Item(name).text = caption;
  // A Control starts enabled, so the items of kPortMenuItems stay enabled until the logic disables
  // them.
  for (std::string_view name : kDeviceMenuItems) Item(name).enabled = false;
  panels_[0] = "Нет найденных устройств";
  panels_[1] = "Найдено устройств: 0";
}

// Controls and menu items live in separate maps, so the wrong kind of name throws too: SetText on
// "N12" fails although N12 is a menu item.
MemoryFormView::Control& MemoryFormView::At(std::string_view name) {
  return Named(controls_, name, "control");
}
const MemoryFormView::Control& MemoryFormView::At(std::string_view name) const {
  return Named(controls_, name, "control");
}
MemoryFormView::Control& MemoryFormView::Item(std::string_view name) {
  return Named(menu_, name, "menu item");
}
const MemoryFormView::Control& MemoryFormView::Item(std::string_view name) const {
  return Named(menu_, name, "menu item");
}

// The kind of control is not checked: every entry has all the fields, so a tick set on a label is
// stored and read back as on a check box.
void MemoryFormView::SetText(std::string_view c, const std::string& text) { At(c).text = text; }
std::string MemoryFormView::GetText(std::string_view c) const { return At(c).text; }
void MemoryFormView::SetItemIndex(std::string_view c, int index) { At(c).itemIndex = index; }
int MemoryFormView::GetItemIndex(std::string_view c) const { return At(c).itemIndex; }
void MemoryFormView::SetChecked(std::string_view c, bool checked) { At(c).checked = checked; }
bool MemoryFormView::GetChecked(std::string_view c) const { return At(c).checked; }
void MemoryFormView::SetEnabled(std::string_view c, bool enabled) { At(c).enabled = enabled; }
bool MemoryFormView::GetEnabled(std::string_view c) const { return At(c).enabled; }
void MemoryFormView::SetVisible(std::string_view c, bool visible) { At(c).visible = visible; }
bool MemoryFormView::GetVisible(std::string_view c) const { return At(c).visible; }
void MemoryFormView::SetReadOnly(std::string_view c, bool readOnly) { At(c).readOnly = readOnly; }
bool MemoryFormView::GetReadOnly(std::string_view c) const { return At(c).readOnly; }

void MemoryFormView::SetMenuItemEnabled(std::string_view item, bool enabled) { Item(item).enabled = enabled; }
bool MemoryFormView::GetMenuItemEnabled(std::string_view item) const { return Item(item).enabled; }
void MemoryFormView::SetMenuItemCaption(std::string_view item, const std::string& caption) {
  Item(item).text = caption;
}
std::string MemoryFormView::GetMenuItemCaption(std::string_view item) const { return Item(item).text; }
void MemoryFormView::SetMenuItemVisible(std::string_view item, bool visible) { Item(item).visible = visible; }
bool MemoryFormView::GetMenuItemVisible(std::string_view item) const { return Item(item).visible; }

// operator[] adds a panel that has no entry yet, so a new panel number is accepted where a new
// name would throw.
void MemoryFormView::SetStatusPanelText(int panel, const std::string& text) { panels_[panel] = text; }
std::string MemoryFormView::GetStatusPanelText(int panel) const {
  // A panel that was never set reads as empty text; find is needed because operator[] would insert
  // and cannot be used on a const map.
  auto it = panels_.find(panel);
  return it == panels_.end() ? std::string() : it->second;
}

}  // namespace configurator
