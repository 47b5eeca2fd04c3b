#include "protect/gui/confirm.h"

namespace ups {

void ShowShutdownConfirm(QWidget* parent) { (void)parent; }

}  // namespace ups
