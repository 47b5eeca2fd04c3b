// Shared widget helpers every gui/ folder may use: the steps each window
// takes when it loads, the captions' typeface and the program's pictures.
#pragma once

#include "lang/strings.h"

#include <QFont>
#include <QIcon>
#include <QRect>

class QLabel;
class QWidget;

namespace ups {

// A modeless window that closes with the dialogs (hiding the panel, the
// exit) sets this property true.
inline constexpr char kSecondaryWindow[] = "secondaryWindow";
// A box with one OK button (the desktop's messageBox) sets this true: it
// says what a person must read, so closing the dialogs leaves it open.
inline constexpr char kOkBox[] = "okBox";

// Window geometry is designed in twips, 15 to a pixel at 96 dots per inch.
constexpr int Px(int twips) { return (twips + 7) / 15; }
inline QRect PxRect(int x, int y, int w, int h) { return {Px(x), Px(y), Px(w), Px(h)}; }

// The tray picture of an image number 1..4 (drawn, 16 by 16); 1 is also
// every window's icon.
QIcon TrayPicture(int image);

// Centres the window on its screen and gives it the program's icon; a
// window too big for the screen scrolls (FitToScreen).
void SetFormIcon(QWidget* w);
// A window that cannot shrink to its screen's free area (at a large scale,
// on a small screen) shows its form in a scroll area inside a window that
// fits. Nothing changes where it fits.
void FitToScreen(QWidget* w);
// Writes each caption on the control of that objectName inside `root`
// (labels, buttons, group boxes, menus and menu items). Unknown names are
// skipped, so a table may name controls a window does not have.
void ApplyCaptions(QWidget* root, const Captions& captions);
// The captions' typeface, a family list so each script is drawn by a face
// made for it: Latin in the desktop's sans-serif, Chinese in SimSun where
// installed, else an installed CJK font. `px` is the pixel size.
QFont CaptionFont(int px, bool bold = false);
// Height of one line of text in `f`, Latin and Chinese alike (the faces of
// a family list differ in ascent and descent).
int TextLineHeight(const QFont& f);
// Captions are placed in twips for the design's face; another face may be
// wider. Gives the labels the largest common pixel size, up to their design
// size, at which each text fits its label whole, so a row of captions keeps
// one size. Run again whenever their texts change.
void FitLabels(const QList<QLabel*>& labels);

}  // namespace ups
