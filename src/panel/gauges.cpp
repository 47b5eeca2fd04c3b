/*
 * Constructs the gauges widget on its parent; refresh does nothing here.
 */
#include "panel/gauges.h"

namespace ups {

GaugesView::GaugesView(QWidget* parent) : QWidget(parent) {}
void GaugesView::refresh() {}

}  // namespace ups
