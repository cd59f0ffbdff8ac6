// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BenchMemory.h"

#include "app/ProgramSettings.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

namespace kvqor::app {

namespace {

const QString kGroup = QStringLiteral("bench");
// The on/off key sits in the same "bench" group as the kept values, so the setting and its data
// are stored side by side.
const QString kOnKey = QStringLiteral("bench/remember");

}  // namespace

BenchMemory::BenchMemory(BenchActions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {}

void BenchMemory::AddTo(QMenu& file) {
    action_ = new QAction(kRememberBench, &file);
    action_->setObjectName(QStringLiteral("RememberBench1"));
    action_->setCheckable(true);
    // The check mark starts from the stored setting, which is unchecked when the key is missing.
    action_->setChecked(Remembers());
    action_->setStatusTip(QStringLiteral("Open the same port, part and file at the next start"));
    connect(action_, &QAction::toggled, this, &BenchMemory::SetRemembers);
    QAction* before = nullptr;
    // The item goes before the menu's first separator. With no separator, `before` stays null and
    // insertAction appends the item at the end.
    for (QAction* a : file.actions()) {
        if (a->isSeparator()) {
            before = a;
            break;
        }
    }
    file.insertAction(before, action_);
}

bool BenchMemory::Remembers() const {
    return ProgramSettings().value(kOnKey, false).toBool();
}

void BenchMemory::SetRemembers(bool on) {
    ProgramSettings().setValue(kOnKey, on);
    // This keeps the check mark in step when SetRemembers is called directly. Called from the
    // toggle itself, the states already match.
    if (action_ != nullptr && action_->isChecked() != on)
        action_->setChecked(on);
    // Kept from now on, not only at a close that may never come (a crash, a power cut).
    if (on)
        Save();
}

void BenchMemory::Save() {
    // While unchecked, nothing is written, and values kept earlier stay in the settings untouched.
    if (!Remembers())
        return;
    const BenchState state = actions_.current();
    QSettings store = ProgramSettings();
    store.beginGroup(kGroup);
    store.setValue(QStringLiteral("port"), state.port);
    store.setValue(QStringLiteral("part"), state.part);
    store.setValue(QStringLiteral("file"), state.file);
    // The size and digest go in as qulonglong so the 64-bit values read back whole through
    // toULongLong.
    store.setValue(QStringLiteral("fileSize"), QVariant::fromValue<qulonglong>(state.stamp.size));
    store.setValue(QStringLiteral("fileDigest"), QVariant::fromValue<qulonglong>(state.stamp.digest));
    store.endGroup();
}

BenchState BenchMemory::Kept() {
    QSettings store = ProgramSettings();
    store.beginGroup(kGroup);
    BenchState state;
    state.port = store.value(QStringLiteral("port")).toString();
    state.part = store.value(QStringLiteral("part")).toString();
    state.file = store.value(QStringLiteral("file")).toString();
    // exists is not stored; it is derived from whether a path was kept.
    state.stamp.exists = !state.file.isEmpty();
    // A missing key reads back as 0.
    state.stamp.size = store.value(QStringLiteral("fileSize")).toULongLong();
    state.stamp.digest = store.value(QStringLiteral("fileDigest")).toULongLong();
    return state;
}

void BenchMemory::Restore() {
    if (!Remembers())
        return;
    const BenchState kept = Kept();
    // The part before the file, so that a file beyond the part's end is said so as at any load.
    if (!kept.part.isEmpty())
        actions_.choosePart(kept.part);
    QString said;
    if (!kept.file.isEmpty()) {
        const QString name = QFileInfo(kept.file).fileName();
        // The file's stamp as it is on disk now, to compare with the kept one.
        const FileStamp now = FileStamp::Of(kept.file.toStdString());
        // A vanished file loads nothing and only leaves a status message.
        if (!now.exists) {
            said = kGoneSinceLastRun.arg(name);
        } else {
            actions_.loadFile(kept.file);
            // The file is loaded before the comparison, so a changed file is still loaded as it is
            // now.
            if (CompareWithDisk(kept.stamp, now) != FileChange::Same)
                said = kChangedSinceLastRun.arg(name);
        }
    }
    // The port opens last, after the part and file.
    if (!kept.port.isEmpty())
        actions_.openPort(kept.port);
    // At most one status message: gone or changed.
    if (!said.isEmpty())
        actions_.status(said);
}

}  // namespace kvqor::app
