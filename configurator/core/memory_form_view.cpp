#include "configurator/core/memory_form_view.h"

namespace configurator {

MemoryFormView::MemoryFormView() {
  // The form as its resource declares it, ahead of OnCreate.
  At("Edit1").readOnly = true;
  At("Button1").visible = false;
  At("Label19").text = "Содержание User Area";
  At("StaticText1").text = "Внимание! При записи параметров USB, все данные в UserArea уничтожаются!";
  for (std::string_view name : form_names::kDescriptorCombos) At(name).itemIndex = -1;
  const std::pair<std::string_view, std::string_view> menu[] = {{"A1", "Файл"},
                                                                {"N10", "Поиск устройств"},
                                                                {"N9", "Открыть порт"},
                                                                {"N11", "Устройство 1"},
                                                                {"N21", "Устройство 2"},
                                                                {"N31", "Устройство 3"},
                                                                {"N41", "Устройство 4"},
                                                                {"N3", "Выход"},
                                                                {"EEPROM1", "EEPROM"},
                                                                {"N1", "Читать"},
                                                                {"N2", "Записать"},
                                                                {"N12", "Стереть"},
                                                                {"UserArea1", "User Area"},
                                                                {"N6", "Читать"},
                                                                {"N4", "Записать"},
                                                                {"N5", "Очистить"},
                                                                {"N7", "Помощь"},
                                                                {"N8", "О программе..."}};
  for (const auto& [name, caption] : menu) menu_[std::string(name)].text = caption;
  for (std::string_view name : form_names::kDeviceMenuItems) menu_[std::string(name)].enabled = false;
  panels_[0] = "Нет найденных устройств";
  panels_[1] = "Найдено устройств: 0";
}

MemoryFormView::Control& MemoryFormView::At(std::string_view name) {
  auto it = controls_.find(name);
  if (it == controls_.end()) it = controls_.emplace(std::string(name), Control{}).first;
  return it->second;
}

const MemoryFormView::Control* MemoryFormView::Find(std::string_view name) const {
  auto it = controls_.find(name);
  return it == controls_.end() ? nullptr : &it->second;
}

void MemoryFormView::SetText(std::string_view c, const std::string& text) { At(c).text = text; }
std::string MemoryFormView::GetText(std::string_view c) const {
  const Control* p = Find(c);
  return p ? p->text : std::string();
}
void MemoryFormView::SetItemIndex(std::string_view c, int index) { At(c).itemIndex = index; }
int MemoryFormView::GetItemIndex(std::string_view c) const {
  const Control* p = Find(c);
  return p ? p->itemIndex : -1;
}
void MemoryFormView::SetChecked(std::string_view c, bool checked) { At(c).checked = checked; }
bool MemoryFormView::GetChecked(std::string_view c) const {
  const Control* p = Find(c);
  return p && p->checked;
}
void MemoryFormView::SetEnabled(std::string_view c, bool enabled) { At(c).enabled = enabled; }
bool MemoryFormView::GetEnabled(std::string_view c) const {
  const Control* p = Find(c);
  return !p || p->enabled;
}
void MemoryFormView::SetVisible(std::string_view c, bool visible) { At(c).visible = visible; }
bool MemoryFormView::GetVisible(std::string_view c) const {
  const Control* p = Find(c);
  return !p || p->visible;
}
void MemoryFormView::SetReadOnly(std::string_view c, bool readOnly) { At(c).readOnly = readOnly; }
bool MemoryFormView::GetReadOnly(std::string_view c) const {
  const Control* p = Find(c);
  return p && p->readOnly;
}

void MemoryFormView::SetMenuItemEnabled(std::string_view item, bool enabled) {
  menu_[std::string(item)].enabled = enabled;
}
bool MemoryFormView::GetMenuItemEnabled(std::string_view item) const {
  auto it = menu_.find(item);
  return it == menu_.end() || it->second.enabled;
}
void MemoryFormView::SetMenuItemCaption(std::string_view item, const std::string& caption) {
  menu_[std::string(item)].text = caption;
}
std::string MemoryFormView::GetMenuItemCaption(std::string_view item) const {
  auto it = menu_.find(item);
  return it == menu_.end() ? std::string() : it->second.text;
}
void MemoryFormView::SetMenuItemVisible(std::string_view item, bool visible) {
  menu_[std::string(item)].visible = visible;
}
bool MemoryFormView::GetMenuItemVisible(std::string_view item) const {
  auto it = menu_.find(item);
  return it == menu_.end() || it->second.visible;
}

void MemoryFormView::SetStatusPanelText(int panel, const std::string& text) { panels_[panel] = text; }
std::string MemoryFormView::GetStatusPanelText(int panel) const {
  auto it = panels_.find(panel);
  return it == panels_.end() ? std::string() : it->second;
}

}  // namespace configurator
