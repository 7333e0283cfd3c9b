// The configurator's own pictures, drawn in code: the program icon and the two pictures of the About
// window. The tool ulvenstack-art renders them into the PNG files that the resources and packaging carry.
#pragma once

#include <QImage>

namespace configurator {

// The program icon: three stacked EEPROM pages over a chip outline, square, `size` pixels.
QImage DrawIcon(int size);
// The small picture at the top of the About window (73 x 41): a USB plug joined to the chip.
QImage DrawBadge();
// The picture of the maker's panel in the About window (73 x 65): an adapter board with its chip.
QImage DrawBoard();

}  // namespace configurator
