// The two dialog templates of the programmer, as data: every control with its id, kind, caption and
// rectangle in dialog units, in template order. The windows are built from these tables, and the
// conversion from dialog units to pixels uses the base units of the window's font.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <map>
#include <span>

#include "programmer/core/ids.h"

namespace programmer {

enum class ControlKind { GroupBox, RadioButton, CheckBox, PushButton, ProgressBar, StaticText };

struct ControlTemplate {
  const char* name;  // the control's resource name, also its Qt object name
  int id;
  ControlKind kind;
  const char* caption;  // UTF-8
  int x, y, w, h;       // dialog units
};

struct DialogTemplate {
  const char* name;
  int id;
  const char* caption;
  int w, h;  // client size in dialog units
  std::span<const ControlTemplate> controls;
};

const DialogTemplate& MainDialogTemplate();
const DialogTemplate& ProgressDialogTemplate();

// Dialog base units of a font: the average width of the 52 Latin letters (rounded) and the font's height.
// One horizontal dialog unit is a quarter of the first, one vertical unit an eighth of the second.
struct BaseUnits {
  double x = 0;
  double y = 0;
};
BaseUnits FontBaseUnits(const QFont& font);

inline QRect ToPixels(const BaseUnits& units, int x, int y, int w, int h) {
  auto px = [](double du, double base, double div) { return static_cast<int>(du * base / div + 0.5); };
  const int left = px(x, units.x, 4), top = px(y, units.y, 8);
  return QRect(left, top, px(x + w, units.x, 4) - left, px(y + h, units.y, 8) - top);
}

// The controls of a template, created as children of `client` in template order (which is also their tab
// order) and placed from their dialog units. Each widget's object name is its resource name and its
// property "controlId" its id.
struct BuiltDialog {
  std::map<int, QWidget*> controls;
  BaseUnits units;   // the base units the controls were placed with
  QSize clientSize;  // the template's size in pixels
};
// `extraTexts` maps a control id to further texts it will show, which must fit as well. The base units of
// the client's font are used, widened uniformly where a text would not fit its control (fonts here are
// wider than the one the template was drawn for), so the proportions hold and no text is clipped.
BuiltDialog BuildDialog(QWidget* client, const DialogTemplate& dialog,
                        const std::map<int, QStringList>& extraTexts = {});

}  // namespace programmer
