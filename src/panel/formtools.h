// Steps every window takes when it loads.
#pragma once

#include "lang/strings.h"

#include <QFont>
#include <QRect>

class QWidget;

namespace ups {

// Window geometry is designed in twips, 15 to a pixel at 96 dots per inch.
constexpr int Px(int twips) { return (twips + 7) / 15; }
inline QRect PxRect(int x, int y, int w, int h) { return {Px(x), Px(y), Px(w), Px(h)}; }

// Centres the window on its screen and gives it the program's icon.
void SetFormIcon(QWidget* w);
// Writes each caption on the control of that objectName inside `root`
// (labels, buttons, group boxes, menus and menu items). Unknown names are
// skipped, so a table may name controls a window does not have.
void ApplyCaptions(QWidget* root, const Captions& captions);
// The captions' typeface: SimSun where installed, else an installed CJK
// font, so both languages show in one face. `px` is the pixel size.
QFont CaptionFont(int px, bool bold = false);

}  // namespace ups
