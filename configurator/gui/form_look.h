// The look shared by the configurator's windows: one fixed font for every caption, and the system
// colours of the form (button face, the grey of the fields, the highlight of warning texts).
#pragma once

#include <QColor>
#include <QFont>

class QLabel;
class QWidget;

namespace configurator {

// The form's font. The pixel layout of the windows was drawn for a narrow 8-point font; this condensed
// 11-pixel face keeps every caption inside its given box (checked by the layout tests).
QFont FormFont();
// The fixed-pitch font of the Vendor ID field.
QFont FixedPitchFont();

inline const QColor kButtonFace(0xF0, 0xF0, 0xF0);
inline const QColor kScrollBarGrey(0xC8, 0xC8, 0xC8);
inline const QColor kHighlight(0x00, 0x78, 0xD7);

// Registers the windows' pictures (icon, About pictures), once; the form and the About window call it.
void LoadResources();

// Gives `window` the form's font and button-face background.
void ApplyWindowLook(QWidget* window);
// Gives a field (edit box, memo, drop-down list) the grey background of the scroll-bar colour.
void ApplyFieldLook(QWidget* field);
// Sizes a one-line label to its caption, as the form's labels size themselves: never clipped, whatever
// the caption it is given. Word-wrapped static texts keep their fixed box.
void AutoSizeLabel(QLabel* label);
// Writes the text of a label in the highlight colour.
void ApplyHighlightText(QWidget* label);

}  // namespace configurator
