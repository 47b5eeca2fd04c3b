// The pictures of the power-flow diagram, drawn in code so the build needs no
// image files: the background, the eight block pictures and the battery.
// Each is drawn for a device pixel ratio (the screen's), so it stays as crisp
// as the text beside it on a high-density screen; sizes are in logical pixels.
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>

namespace ups::pictures {

constexpr int kBackgroundWidth = 628;
constexpr int kBackgroundHeight = 324;
constexpr int kBlockWidth = 57;
constexpr int kBlockHeight = 32;
constexpr int kBatteryWidth = 37;
constexpr int kBatteryHeight = 47;

// The colour the flow channels are painted in; erasing a dash paints it too.
QColor ChannelColour();

QImage Background(qreal ratio = 1);
// Images 1 to 8: input filter, output filter, charger, inverter, each active
// (odd) then inactive (even), stretched to `size`. Any other index gives an
// empty image.
QImage Block(int index, qreal ratio = 1, QSize size = {kBlockWidth, kBlockHeight});
QImage Battery(qreal ratio = 1);

}  // namespace ups::pictures
