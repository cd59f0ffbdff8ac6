// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PortBox.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <utility>

#include "station/SessionRunner.h"

namespace kvqor::app {

void ListBox::showPopup() {
    emit AboutToShowList();
    QComboBox::showPopup();
}

PortBox::PortBox(QWidget& parent, PortOpener& ports, station::SessionRunner& runner)
    : QObject(&parent), ports_(ports), runner_(runner), box_(new ListBox(&parent)) {
    box_->setObjectName(QStringLiteral("SelectComPort"));
    // Any port name may be typed: Enter or leaving the box opens it, as choosing an entry does.
    box_->setEditable(true);
    box_->setInsertPolicy(QComboBox::NoInsert);
    box_->setCompleter(nullptr);
    box_->setMinimumContentsLength(20);
    box_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    connect(box_, &ListBox::AboutToShowList, this, &PortBox::Refresh);
    // A name edited since it was last opened is opened again, even when it reads the same.
    connect(box_->lineEdit(), &QLineEdit::textEdited, this, [this] { handledText_.clear(); });
}

void PortBox::EnterPressed() {
    // After a lost line the unchanged name opens again (the end of an editing that changed
    // nothing is not reported, Enter is).
    if (lineLost_)
        handledText_.clear();
    Typed();
}

void PortBox::Fill() {
    const QSignalBlocker quiet(box_);
    box_->clear();
    for (const PortEntry& e : PortBoxEntries(ports_.SystemPortDetails(), typedPorts_))
        box_->addItem(e.text, e.name);
}

void PortBox::Refresh() {
    const int index = box_->currentIndex();
    const QString current = index >= 0 ? box_->itemText(index) : QString();
    const QString text = box_->currentText();
    Fill();
    const QSignalBlocker quiet(box_);
    box_->setCurrentIndex(current.isEmpty() ? -1 : box_->findText(current));
    if (box_->currentIndex() < 0)
        box_->setEditText(text);
}

void PortBox::Choose(int index) {
    if (index < 0 || index >= box_->count())
        return;
    const QVariant name = box_->itemData(index);
    const QString entry = name.isValid() ? name.toString() : box_->itemText(index);
    handledText_ = box_->itemText(index);
    OpenAndIdentify(entry);
}

void PortBox::Typed() {
    const QString name = box_->currentText().trimmed();
    // Leaving the box after a choice, or after the name was handled, opens nothing again.
    if (name.isEmpty() || name == handledText_ || !box_->isEnabled())
        return;
    handledText_ = name;
    const int listed = box_->findText(name);
    if (listed >= 0) {
        box_->setCurrentIndex(listed);
        Choose(listed);
        return;
    }
    // Listed once the identification has found a programmer there.
    typedPending_ = name;
    OpenAndIdentify(name);
}

void PortBox::OpenAndIdentify(const QString& entry) {
    emit Opening();
    // Choosing the open port again identifies again on it; another entry moves to that port.
    openingPort_ = entry;
    if (entry != openPort_)
        openPort_.clear();
    runner_.OpenPort(entry);
}

void PortBox::Identified(bool found) {
    lineLost_ = false;
    if (!openingPort_.isEmpty())
        openPort_ = std::exchange(openingPort_, QString());
    const QString name = std::exchange(typedPending_, QString());
    if (found && !name.isEmpty() && !typedPorts_.contains(name)) {
        // Offered again in the list until the program ends.
        typedPorts_ << name;
        Fill();
        const QSignalBlocker quiet(box_);
        box_->setCurrentIndex(box_->findText(name));
    }
}

void PortBox::OpenFailed() {
    openPort_.clear();
    openingPort_.clear();
    typedPending_.clear();
}

void PortBox::LineLost() {
    lineLost_ = true;
}

}  // namespace kvqor::app
