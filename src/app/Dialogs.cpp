// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QUrl>
#include <algorithm>

namespace kvqor::app {

// Turns "Name|pats|Name|pats" into Qt's "Name (pats);;Name (pats)" form. Each pattern also gets
// its lower- and upper-case forms, so "Hex|*.hex" becomes "Hex (*.hex *.HEX)". A trailing name
// without patterns is dropped, and text with no "|" is returned as it is.
QString DialogFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    if (parts.size() < 2)
        return filter;
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QStringList written = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        QStringList patterns = written;
        for (const QString& p : written) {
            // The written patterns come first. A case form already present, such as "*.hex" in
            // lower case, is not added twice.
            for (const QString& variant : {p.toLower(), p.toUpper()}) {
                if (!patterns.contains(variant))
                    patterns << variant;
            }
        }
        filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

// Each filter takes two "|" parts, so filter `index` has its patterns at part 2*index+1. The
// result is the extension of the first pattern. For "Hex|*.hex;*.ihx|All|*.*", index 0 gives
// "hex", while index 1 gives empty because "*" is a wildcard. It is also empty when there is no
// dot or the index is out of range.
QString FilterExtension(const QString& filter, int index) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    const qsizetype at = 2 * qsizetype{index} + 1;
    if (index < 0 || at >= parts.size())
        return {};
    const QString first = parts[at].section(QLatin1Char(';'), 0, 0);
    const qsizetype dot = first.lastIndexOf(QLatin1Char('.'));
    return dot < 0 || first.mid(dot + 1).contains(QLatin1Char('*')) ? QString() : first.mid(dot + 1);
}

QWidget* QtDialogs::Owner() const {
    // A box raised inside a modal window of the program (the fuse window's stop question and its
    // "Write Fuse Error") belongs to that window: it opens over it and hands the focus back to it.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return parent_;
}

void QtDialogs::Message(MessageKind kind, const QString& text) {
    QWidget* parent = Owner();
    switch (kind) {
        case MessageKind::Error:
            QMessageBox::critical(parent, QStringLiteral("Error"), text);
            return;
        case MessageKind::Warning:
            QMessageBox::warning(parent, QStringLiteral("Warning"), text);
            return;
        case MessageKind::Plain: {
            QMessageBox box(QMessageBox::NoIcon, kApplicationTitle, text, QMessageBox::Ok, parent);
            box.exec();
            return;
        }
    }
}

bool QtDialogs::Confirm(const QString& text) {
    return Ask({text}) == Question::Answer::Yes;
}

Question::Answer QtDialogs::Ask(const Question& question) {
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (question.cancel)
        buttons |= QMessageBox::Cancel;
    const auto button = [](Question::Answer a) {
        return a == Question::Answer::Yes  ? QMessageBox::Yes
               : a == Question::Answer::No ? QMessageBox::No
                                           : QMessageBox::Cancel;
    };
    // Boxes are parented to Owner(), so a question raised from a modal window opens over that
    // window.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), question.text, buttons, Owner());
    box.setDefaultButton(button(question.preset));
    // Escape answers Cancel when Cancel is offered, and No otherwise.
    box.setEscapeButton(question.cancel ? QMessageBox::Cancel : QMessageBox::No);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return Question::Answer::Yes;
        case QMessageBox::No:
            return Question::Answer::No;
        // A close that matches no button is read the same way the escape button is.
        default:
            return question.cancel ? Question::Answer::Cancel : Question::Answer::No;
    }
}

// The buttons are children of `dialog`, and `take` is moved into the accept handler. The handler
// runs `take` on each OK, and the dialog stays open while it returns false.
QDialogButtonBox* OkCancelButtons(QDialog& dialog, std::function<bool()> take) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog, take = std::move(take)] {
        if (take())
            dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}

QString QtDialogs::OpenFileName(const QString& filter, const QString& folder) {
    return QFileDialog::getOpenFileName(parent_, QStringLiteral("Open"), folder, DialogFilter(filter));
}

QString QtDialogs::SaveFileName(const QString& filter, const QString& folder, int& chosenFilter) {
    // The program asks about an existing file itself, after the dialog.
    const QString filters = DialogFilter(filter);
    QString selected;
    const QString name = QFileDialog::getSaveFileName(parent_, QStringLiteral("Save As"), folder, filters,
                                                      &selected, QFileDialog::DontConfirmOverwrite);
    // DialogFilter gives one ";;" entry per filter in order, so this index lines up with
    // FilterExtension's index. A selection not found gives -1, which is raised to 0.
    chosenFilter = std::max(0, static_cast<int>(filters.split(QStringLiteral(";;")).indexOf(selected)));
    return name;
}

void QtDialogs::ShowModal(QDialog& window) {
    // exec blocks until the window closes, unlike BufferWindow, which is shown without it.
    window.exec();
}

bool QtDialogs::OpenInViewer(const QString& path) {
    // The result is false when the desktop has no handler that would open the file.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace kvqor::app
