/*
 * Constructs the diagram widget on its parent; updateDiagram and animateFlows do nothing here.
 */
#include "panel/diagram.h"

namespace ups {

DiagramView::DiagramView(QWidget* parent) : QWidget(parent) {}
void DiagramView::updateDiagram() {}
void DiagramView::animateFlows() {}

}  // namespace ups
