/*
 * Applies fonts, palette colours and label sizes straight to the widget passed in; the only state
 * kept is the flag for the one-time resource registration. The palette helpers copy the widget's
 * current palette and replace just the roles they name, so its other colours survive.
 */
#include "configurator/gui/form_look.h"

#include <QLabel>
#include <QPalette>
#include <QWidget>
#include <QtGlobal>

// Resources compiled into a static library are registered by hand.
static void RegisterUlvenstackResources() { Q_INIT_RESOURCE(ulvenstack); }

namespace configurator {

void LoadResources() {
  // Initialising a local static runs the registration on the first call only. The helper stays
  // outside the namespace because Q_INIT_RESOURCE declares an external function that would
  // otherwise be looked up inside it.
  static const bool registered = (RegisterUlvenstackResources(), true);
  (void)registered;
}

QFont FormFont() {
  QFont font("DejaVu Sans Condensed");
  // Pixels, not points: the text must not grow with the screen's DPI while the boxes around it
  // stay fixed.
  font.setPixelSize(10);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QFont FixedPitchFont() {
  QFont font("DejaVu Sans Mono");
  font.setPixelSize(11);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  return font;
}

void ApplyWindowLook(QWidget* window) {
  window->setFont(FormFont());
  QPalette palette = window->palette();
  palette.setColor(QPalette::Window, kButtonFace);
  palette.setColor(QPalette::Button, kButtonFace);
  window->setPalette(palette);
  window->setAutoFillBackground(true);
}

void ApplyFieldLook(QWidget* field) {
  QPalette palette = field->palette();
  palette.setColor(QPalette::Base, kScrollBarGrey);
  // A drop-down list that takes no typing is drawn as a button.
  palette.setColor(QPalette::Button, kScrollBarGrey);
  field->setPalette(palette);
}

void AutoSizeLabel(QLabel* label) {
  if (label->wordWrap()) return;
  const QSize hint = label->sizeHint();
  // The width follows the hint both ways, but the height only grows: a label 13 high with a hint
  // of 11 stays 13.
  label->resize(hint.width(), qMax(label->height(), hint.height()));
}

void ApplyHighlightText(QWidget* label) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, kHighlight);
  label->setPalette(palette);
}

}  // namespace configurator
