/*
 * Builds the programmer's two fixed-layout dialogs from constant tables of controls in dialog
 * units. A caller picks a template and hands it with a parent widget to BuildDialog, which creates
 * the Qt widgets, measures their texts against the template's rectangles and then places
 * everything. The font's base units set the starting scale, and texts that need more room can only
 * enlarge it. One final scale serves all controls and the client size, so the layout keeps its
 * alignment.
 */
#include "programmer/gui/dialog_template.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <algorithm>
#include <array>
#include <cmath>

#include "programmer/gui/progress_bar.h"

namespace programmer {

namespace {

// The radio buttons are siblings of the group box, not its children, so their coordinates count
// from the client's corner. The group box comes first so that it is stacked beneath them. The
// array size must match the rows: a missing row would leave an entry with null strings.
constexpr std::array<ControlTemplate, 9> kMainControls{{
    {"IDC_OSC_GROUP", IDC_OSC_GROUP, ControlKind::GroupBox, "Генератор", 7, 7, 257, 49},
    {"IDC_OSC_RC", IDC_OSC_RC, ControlKind::RadioButton, "RC", 17, 21, 26, 10},
    {"IDC_OSC_INTERNAL", IDC_OSC_INTERNAL, ControlKind::RadioButton, "Внутренний 50кГц", 17, 37, 77, 10},
    {"IDC_OSC_XTAL_HIGH", IDC_OSC_XTAL_HIGH, ControlKind::RadioButton, "Кварц > 100кГц", 104, 22, 69, 10},
    {"IDC_OSC_XTAL_LOW", IDC_OSC_XTAL_LOW, ControlKind::RadioButton, "Кварц < 100кГц", 104, 37, 69, 10},
    {"IDC_STARTUP_DELAY", IDC_STARTUP_DELAY, ControlKind::CheckBox, "Задержка пуска", 185, 22, 71, 10},
    {"IDC_PROGRAM", IDC_PROGRAM, ControlKind::PushButton, "Программирование", 7, 65, 123, 14},
    {"IDC_RESET", IDC_RESET, ControlKind::PushButton, "Сброс", 146, 65, 50, 14},
    {"IDC_EXIT", IDC_EXIT, ControlKind::PushButton, "Выход", 214, 65, 50, 14},
}};

constexpr std::array<ControlTemplate, 3> kProgressControls{{
    {"IDC_CANCEL", IDC_CANCEL, ControlKind::PushButton, "Отмена", 65, 37, 50, 14},
    {"IDC_PROGRESS", IDC_PROGRESS, ControlKind::ProgressBar, "", 7, 20, 168, 9},
    {"IDC_PHASE_TEXT", IDC_PHASE_TEXT, ControlKind::StaticText, "Очистка памяти", 7, 7, 113, 8},
}};

}  // namespace

const DialogTemplate& MainDialogTemplate() {
  // The template's span points into the constant table, which has static storage, so the returned
  // reference and its controls stay valid for the whole program.
  static const DialogTemplate t{"IDD_MAIN", IDD_MAIN, "Quorin7Box", 271, 86, kMainControls};
  return t;
}

const DialogTemplate& ProgressDialogTemplate() {
  static const DialogTemplate t{"IDD_PROGRESS", IDD_PROGRESS, "Программирование", 182, 58, kProgressControls};
  return t;
}

BaseUnits FontBaseUnits(const QFont& font) {
  const QFontMetricsF fm(font);
  const double letters =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The system rounds the average letter width to a whole pixel: (sum / 26 + 1) / 2 in integers.
  const int sum = static_cast<int>(std::lround(letters));
  // Integer division is intended here: a sum of 338 gives 13, then 14 / 2 = 7, the average of 6.5
  // rounded up.
  const double x = (sum / 26 + 1) / 2;
  return BaseUnits{x, std::ceil(fm.height())};
}

namespace {

QWidget* CreateControl(QWidget* client, const ControlTemplate& c) {
  const QString caption = QString::fromUtf8(c.caption);
  switch (c.kind) {
    case ControlKind::GroupBox:
      return new QGroupBox(caption, client);
    case ControlKind::RadioButton: {
      auto* b = new QRadioButton(caption, client);
      b->setFocusPolicy(Qt::ClickFocus);  // the radio buttons carry no tab stop
      return b;
    }
    case ControlKind::CheckBox: {
      auto* b = new QCheckBox(caption, client);
      b->setFocusPolicy(Qt::StrongFocus);
      return b;
    }
    case ControlKind::PushButton: {
      auto* b = new QPushButton(caption, client);
      b->setAutoDefault(false);  // no push button is a default button
      b->setDefault(false);
      b->setFocusPolicy(Qt::StrongFocus);
      return b;
    }
    case ControlKind::ProgressBar:
      return new Win32ProgressBar(client);
    case ControlKind::StaticText: {
      auto* l = new QLabel(caption, client);
      // Keeps QLabel from detecting markup, so a text is shown literally, as it was measured.
      l->setTextFormat(Qt::PlainText);
      l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return l;
    }
  }
  return nullptr;
}

// The size in pixels a control needs to show `text` unclipped.
QSize NeededSize(QWidget* w, ControlKind kind, const QString& text) {
  const QFontMetrics fm(w->font());
  const int textWidth = fm.horizontalAdvance(text);
  QStyle* style = w->style();
  switch (kind) {
    case ControlKind::GroupBox:
      // Height 0 keeps a group box out of the vertical scale; only its title's width counts.
      return QSize(textWidth + 4 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w) + 16, 0);
    case ControlKind::RadioButton:
    case ControlKind::CheckBox: {
      const int indicator = kind == ControlKind::RadioButton
                                ? style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, w)
                                : style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w);
      const int spacing = kind == ControlKind::RadioButton
                              ? style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, w)
                              : style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
      // The size hint describes only the text the button shows now. For another text the invalid
      // QSize has width -1, so the computed sum wins.
      const QSize own = text == static_cast<QAbstractButton*>(w)->text() ? w->sizeHint() : QSize();
      return QSize(std::max(own.width(), indicator + spacing + textWidth + 2), fm.height());
    }
    case ControlKind::PushButton: {
      const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w) +
                         2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
      return QSize(textWidth + margin, fm.height() + 4);
    }
    case ControlKind::ProgressBar:
      return QSize(0, 0);
    case ControlKind::StaticText:
      return QSize(textWidth, fm.height());
  }
  return QSize(0, 0);
}

}  // namespace

// Ids must be unique within a template, since the second pass finds each widget by its id. The
// client owns the widgets; the returned map only points to them.
BuiltDialog BuildDialog(QWidget* client, const DialogTemplate& dialog,
                        const std::map<int, QStringList>& extraTexts) {
  BuiltDialog built;
  built.units = FontBaseUnits(client->font());
  const BaseUnits base = built.units;
  double scaleX = 1.0, scaleY = 1.0;
  for (const ControlTemplate& c : dialog.controls) {
    QWidget* w = CreateControl(client, c);
    w->setObjectName(QString::fromLatin1(c.name));
    w->setProperty("controlId", c.id);
    built.controls[c.id] = w;
    QStringList texts{QString::fromUtf8(c.caption)};
    if (auto it = extraTexts.find(c.id); it != extraTexts.end()) texts += it->second;
    for (const QString& t : texts) {
      const QSize need = NeededSize(w, c.kind, t);
      const QRect have = ToPixels(base, c.x, c.y, c.w, c.h);
      // Measured against the unscaled rectangle, with one pixel spare for rounding. With a base of
      // 6, the "RC" button spans pixels 26 to 65, so 39; a need of 50 gives 51 / 39, about 1.31.
      if (have.width() > 0) scaleX = std::max(scaleX, (need.width() + 1.0) / have.width());
      if (have.height() > 0) scaleY = std::max(scaleY, (need.height() + 1.0) / have.height());
    }
  }
  built.units = BaseUnits{base.x * scaleX, base.y * scaleY};
  // Placement needs a second pass because the last control measured may still raise the scale for
  // all the earlier ones.
  for (const ControlTemplate& c : dialog.controls) {
    built.controls[c.id]->setGeometry(ToPixels(built.units, c.x, c.y, c.w, c.h));
  }
  built.clientSize = ToPixels(built.units, 0, 0, dialog.w, dialog.h).size();
  return built;
}

}  // namespace programmer
