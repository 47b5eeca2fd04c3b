// Typing as a person does: one key at a time, then Tab to the next box.
#pragma once

#include <QLineEdit>
#include <QTest>
#include <functional>

namespace ups::test {

// BackSpace from the end until the box is empty; `each` sees the text the
// box should hold after every key.
inline void ClearKeyByKey(QLineEdit* box, const std::function<void(const QString&)>& each)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_End);
    for (QString left = box->text(); !left.isEmpty();) {
        left.chop(1);
        QTest::keyClick(box, Qt::Key_Backspace);
        each(left);
    }
}

// Tab out of the box, in its shown window made the active one.
inline void Leave(QLineEdit* box)
{
    QWidget* window = box->window();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return;
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Tab);
}

}  // namespace ups::test
