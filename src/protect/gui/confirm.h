#pragma once

class QWidget;

namespace ups {

// "Shutdown Server Now": asks for confirmation, then runs the shutdown sequence.
void ShowShutdownConfirm(QWidget* parent = nullptr);

}  // namespace ups
