// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TextStart.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace kvqor::app {

namespace {

void ToStart(QLineEdit* edit) {
    if (edit != nullptr && !edit->hasFocus())
        edit->setCursorPosition(0);
}

// Watches the box: it holds the focus for its text field and hands the field its focus events
// directly, past any filter on the field.
class StartOnLeave : public QObject {
public:
    StartOnLeave(QComboBox& box, QLineEdit& edit) : QObject(&box), edit_(&edit) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // After the box has had its own say on leaving (its text handled, a new entry chosen).
        if (event->type() == QEvent::FocusOut)
            QTimer::singleShot(0, this, [this] { ToStart(edit_); });
        return false;
    }

private:
    QPointer<QLineEdit> edit_;
};

}  // namespace

void ShowTextStartWhenLeft(QComboBox& box) {
    QLineEdit* edit = box.lineEdit();
    if (edit == nullptr)
        return;
    box.installEventFilter(new StartOnLeave(box, *edit));
    // A text set while the focus is elsewhere (a chosen entry, the list brought up to date), also
    // with the box's own signals held back.
    // Typing marks the text modified, a text set does not.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] {
        if (!edit->isModified())
            ToStart(edit);
    });
}

}  // namespace kvqor::app
