// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FuseForm.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/Dialogs.h"
#include "ops/Session.h"
#include "station/SessionRunner.h"

namespace kvqor::app {

namespace {

// Sets the object name and hands back the same pointer, so a control can be made, named and stored
// in one expression.
template <class W>
W* Named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Wide enough for the longest text a field shows.
int FieldWidth(const QWidget* w) {
    // Measured in the widget's own font, so the width follows the font size: the enable text plus
    // two digit widths, plus a fixed 12 pixels.
    return w->fontMetrics().horizontalAdvance(ToQString(kEnableProgram) + QStringLiteral("00")) + 12;
}

// The enum's value is both the index into fields_ and the grid row of that field, so every
// FuseField must map below fields_.size(), which is 5.
std::size_t FieldSlot(FuseField field) {
    return static_cast<std::size_t>(field);
}

}  // namespace

// The window as FuseControl sees it on the session's thread: every call runs on the window's
// thread while the exchange waits for it.
class TFuseForm::Relay final : public FuseView {
public:
    // Holds references only: the window owns the relay through relay_, and the runner has to
    // outlive both.
    Relay(station::SessionRunner& runner, FuseView& window) : runner_(runner), window_(window) {}

    void SetTitle(std::string_view text) override {
        // Capturing `text` by reference holds only because the call runs and ends before
        // CallOnOwner returns; a call left queued would read a view whose string is gone.
        On([&] { window_.SetTitle(text); });
    }
    void SetFuseResult(std::string_view text) override {
        On([&] { window_.SetFuseResult(text); });
    }
    void SetField(FuseField field, std::string_view text) override {
        On([&] { window_.SetField(field, text); });
    }
    int RadioIndex(FuseRadio radio) const override {
        // -1 is also what QButtonGroup::checkedId gives when no button is checked, so this start
        // value reads as "nothing chosen".
        int index = -1;
        On([&] { index = window_.RadioIndex(radio); });
        return index;
    }
    void SetRadioIndex(FuseRadio radio, int index) override {
        On([&] { window_.SetRadioIndex(radio, index); });
    }
    void SetRadioCaption(FuseRadio radio, std::string_view text) override {
        On([&] { window_.SetRadioCaption(radio, text); });
    }
    void SetRadioEnabled(FuseRadio radio, bool enabled) override {
        On([&] { window_.SetRadioEnabled(radio, enabled); });
    }
    void SetFuseBitLabel(FuseRadio radio, std::string_view text) override {
        On([&] { window_.SetFuseBitLabel(radio, text); });
    }
    void ShowBusy(bool busy) override {
        On([&] { window_.ShowBusy(busy); });
    }
    void FocusCancleFuse() override {
        On([&] { window_.FocusCancleFuse(); });
    }
    void RequestClose() override {
        On([&] { window_.RequestClose(); });
    }

private:
    // Every override goes through this one call. It is const so that the const RadioIndex can use
    // it as well.
    void On(const std::function<void()>& call) const { runner_.CallOnOwner(call); }

    station::SessionRunner& runner_;
    FuseView& window_;
};

// With CustomizeWindowHint, only the title bar and its close button are shown; the window has no
// minimize, maximize or help button.
TFuseForm::TFuseForm(station::SessionRunner& runner, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      runner_(runner),
      relay_(std::make_unique<Relay>(runner, *this)) {
    setObjectName(QStringLiteral("FuseForm"));
    setWindowTitle(ToQString(kFuseFormCaption));
    // The controls have to exist before ShowBusy, which enables them and sets the Exit caption.
    BuildWindow();
    ShowBusy(false);
    // exchanging_ follows the runner. When an exchange ends with a close kept, std::exchange
    // clears the flag before close() is called, so one kept close closes the window once.
    connect(&runner_, &station::SessionRunner::Busy, this, [this](bool busy) {
        exchanging_ = busy;
        if (!busy && std::exchange(closeKept_, false))
            close();
    });
}

TFuseForm::~TFuseForm() = default;

// The work runs through `task`, which reaches the Session only on the session's thread.
// FuseControl is built there on first use, from the session's link, and then reused for every
// later task. `press` picks RunOnSession (into the exchange that runs) over RunExchange (a new
// exchange).
void TFuseForm::OnSession(std::function<void(FuseControl&)> work, bool press) {
    auto task = [this, work = std::move(work)](Session& session) {
        if (!control_)
            control_ = std::make_unique<FuseControl>(session.GetLink(), *relay_);
        work(*control_);
    };
    if (press) {
        runner_.RunOnSession(task);
    } else {
        runner_.RunExchange(task);
    }
}

void TFuseForm::BuildWindow() {
    // Left: the two fuses to write.
    FuseBitGroup = Named(new QGroupBox(QStringLiteral("Edit Fuse Bit"), this), "FuseBitGroup");
    // Each group gets two radio buttons whose ids are 0 for kEnableProgram and 1 for
    // kDisableErase. RadioIndex returns these ids and SetRadioIndex takes them.
    auto radioGroup = [this](RadioGroup& group, const char* name) {
        group.box = Named(new QGroupBox(QString::fromLatin1(name), FuseBitGroup), name);
        group.buttons = new QButtonGroup(group.box);
        auto* column = new QVBoxLayout(group.box);
        int index = 0;
        for (std::string_view item : {kEnableProgram, kDisableErase}) {
            auto* button = new QRadioButton(ToQString(item), group.box);
            // For example, "Fuse1Item0" and "Fuse1Item1".
            button->setObjectName(QStringLiteral("%1Item%2").arg(QString::fromLatin1(name)).arg(index));
            group.buttons->addButton(button, index++);
            column->addWidget(button);
        }
    };
    radioGroup(Fuse1, "Fuse1");
    radioGroup(Fuse2, "Fuse2");
    StartFuse = Named(new QPushButton(QStringLiteral("Write"), FuseBitGroup), "StartFuse");
    connect(StartFuse, &QPushButton::clicked, this, &TFuseForm::StartFuseClick);
    auto* edit = new QVBoxLayout(FuseBitGroup);
    edit->addWidget(Fuse1.box);
    edit->addWidget(Fuse2.box);
    edit->addStretch(1);
    edit->addWidget(StartFuse, 0, Qt::AlignHCenter);

    // Right: what the device reports.
    LockBitGroup = Named(new QGroupBox(QStringLiteral("Fuse,Lock Bit Status"), this), "LockBitGroup");
    auto* status = new QGridLayout(LockBitGroup);
    // The field's slot is used as its grid row. DisplayFuse1 lands in row 0 and DisplayLock3 in
    // row 4, each with its label in column 0.
    auto row = [this, status](QLabel*& label, const char* labelName, const char* caption, FuseField field,
                              const char* fieldName) {
        const int r = static_cast<int>(FieldSlot(field));
        label = Named(new QLabel(QString::fromLatin1(caption), LockBitGroup), labelName);
        auto* e = Named(new QLineEdit(LockBitGroup), fieldName);
        e->setReadOnly(true);
        // The field is read-only and of a fixed width, so a longer device text cannot widen the
        // window.
        e->setFixedWidth(FieldWidth(e));
        fields_[FieldSlot(field)] = e;
        status->addWidget(label, r, 0);
        status->addWidget(e, r, 1);
    };
    row(FuseBit1, "FuseBit1", "Fuse Bit1", FuseField::DisplayFuse1, "DisplayFuse1");
    row(FuseBit2, "FuseBit2", "Fuse Bit2", FuseField::DisplayFuse2, "DisplayFuse2");
    row(LockBit1, "LockBit1", "Lock Bit1", FuseField::DisplayLock1, "DisplayLock1");
    row(LockBit2, "LockBit2", "Lock Bit2", FuseField::DisplayLock2, "DisplayLock2");
    row(LockBit3, "LockBit3", "Lock Bit3", FuseField::DisplayLock3, "DisplayLock3");
    ReadFuse = Named(new QPushButton(QStringLiteral("Read"), LockBitGroup), "ReadFuse");
    connect(ReadFuse, &QPushButton::clicked, this, &TFuseForm::ReadFuseClick);
    // The row is fields_.size(), which is 5: just below the last field, spanning both columns.
    status->addWidget(ReadFuse, static_cast<int>(fields_.size()), 0, 1, 2, Qt::AlignHCenter);

    // Bottom: the status line and Exit/Cancle.
    FuseStatus = Named(new QGroupBox(this), "FuseStatus");
    FuseResult = Named(new QLabel(FuseStatus), "FuseResult");
    // Plain text, so a device's text is never taken as markup.
    FuseResult->setTextFormat(Qt::PlainText);
    // Room for the longest status text, so the window keeps its size.
    FuseResult->setMinimumWidth(FuseResult->fontMetrics().horizontalAdvance(
        ToQString(kReadLockTexts.waiting) + QStringLiteral("0000")));
    (new QHBoxLayout(FuseStatus))->addWidget(FuseResult);
    // The button starts as Exit. ShowBusy swaps it to Cancle while FuseControl is busy.
    CancleFuse = Named(new QPushButton(ToQString(kExitCaption), this), "CancleFuse");
    // Wide enough for both captions: the button does not jump between them.
    CancleFuse->setMinimumWidth(
        CancleFuse->fontMetrics().horizontalAdvance(ToQString(kCancleCaption) + QStringLiteral("0000")));
    connect(CancleFuse, &QPushButton::clicked, this, &TFuseForm::CancleFuseClick);

    auto* grid = new QGridLayout(this);
    grid->addWidget(FuseBitGroup, 0, 0);
    grid->addWidget(LockBitGroup, 0, 1);
    grid->addWidget(FuseStatus, 1, 0, 1, 2);
    grid->addWidget(CancleFuse, 2, 0, 1, 2, Qt::AlignHCenter);
    // Fixed border: the window is as big as its contents.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    CancleFuse->setFocus();
}

// --- handlers

void TFuseForm::FormActivate() {
    // Name and code are copied into the task, because the task runs later on the session's thread;
    // it does not read the members there.
    OnSession([name = curName_, code = curCode_](FuseControl& control) {
        control.SetPart(name, code);
        control.FormActivate();
    });
}

void TFuseForm::ReadFuseClick() {
    // A plain click runs as an exchange of its own. Write and Read are disabled while busy.
    OnSession([](FuseControl& control) { control.ReadFuseClick(); });
}

void TFuseForm::StartFuseClick() {
    OnSession([](FuseControl& control) { control.StartFuseClick(); });
}

// There are three cases. Busy: the press goes into the running exchange. An exchange is running
// but FuseControl has not shown busy: the close is kept until the runner's Busy(false). Idle: the
// window closes.
void TFuseForm::CancleFuseClick() {
    if (busy_) {
        // The exchange's next wait asks the stop question.
        OnSession([](FuseControl& control) { control.CancleFuseClick(); }, true);
    } else if (exchanging_) {
        closeKept_ = true;
    } else {
        // QDialog's close event calls reject, so this close goes through the same check of
        // exchanging_.
        close();
    }
}

void TFuseForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, not from show() or exec().
    if (event->spontaneous())
        return;  // the desktop showing it again (restored), not a new opening
    // Queued, so the reads run inside the modal loop with the window on screen and painting.
    // Activations after this one (a box of this window closing, the user coming back from
    // another program) do not read again; Read does.
    const unsigned showing = ++showing_;
    QMetaObject::invokeMethod(
        this,
        [this, showing] {
            if (showing == showing_ && isVisible())
                FormActivate();
        },
        Qt::QueuedConnection);
}

void TFuseForm::keyPressEvent(QKeyEvent* event) {
    // Only a bare Escape is caught. It takes the button's three-way path, not QDialog's direct
    // reject. Escape with modifiers, and all other keys, go to QDialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        CancleFuse->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFuseForm::reject() {
    if (exchanging_) {
        closeKept_ = true;  // closes once the exchange has ended
        return;
    }
    // When no exchange runs, FormClose is pressed into the session, and the raised showing_ drops
    // any pending activation.
    OnSession([](FuseControl& control) { control.FormClose(); }, true);
    ++showing_;
    QDialog::reject();
}

// --- FuseView

void TFuseForm::SetTitle(std::string_view text) {
    setWindowTitle(ToQString(text));
}

void TFuseForm::SetFuseResult(std::string_view text) {
    FuseResult->setText(ToQString(text));
}

QLineEdit* TFuseForm::Field(FuseField field) const {
    return fields_[FieldSlot(field)];
}

void TFuseForm::SetField(FuseField field, std::string_view text) {
    Field(field)->setText(ToQString(text));
}

TFuseForm::RadioGroup& TFuseForm::Group(FuseRadio radio) {
    // Any value other than Fuse1 maps to the Fuse2 group.
    return radio == FuseRadio::Fuse1 ? Fuse1 : Fuse2;
}

const TFuseForm::RadioGroup& TFuseForm::Group(FuseRadio radio) const {
    return radio == FuseRadio::Fuse1 ? Fuse1 : Fuse2;
}

int TFuseForm::RadioIndex(FuseRadio radio) const {
    return Group(radio).buttons->checkedId();
}

// Ids 0 and 1 check their button. Any other index, -1 for example, has no button and clears the
// group.
void TFuseForm::SetRadioIndex(FuseRadio radio, int index) {
    QButtonGroup* buttons = Group(radio).buttons;
    if (QAbstractButton* button = buttons->button(index)) {
        button->setChecked(true);
        return;
    }
    // No selection: an exclusive group will not let its checked button go.
    buttons->setExclusive(false);
    for (QAbstractButton* button : buttons->buttons())
        button->setChecked(false);
    buttons->setExclusive(true);
}

void TFuseForm::SetRadioCaption(FuseRadio radio, std::string_view text) {
    Group(radio).box->setTitle(ToQString(text));
}

void TFuseForm::SetRadioEnabled(FuseRadio radio, bool enabled) {
    Group(radio).box->setEnabled(enabled);
}

void TFuseForm::SetFuseBitLabel(FuseRadio radio, std::string_view text) {
    (radio == FuseRadio::Fuse1 ? FuseBit1 : FuseBit2)->setText(ToQString(text));
}

void TFuseForm::ShowBusy(bool busy) {
    // busy_ is what CancleFuseClick reads to choose between pressing Cancle and closing.
    busy_ = busy;
    StartFuse->setEnabled(!busy);
    ReadFuse->setEnabled(!busy);
    // The button stays enabled in both states, so a running exchange can always be stopped.
    CancleFuse->setEnabled(true);
    CancleFuse->setText(ToQString(busy ? kCancleCaption : kExitCaption));
}

void TFuseForm::FocusCancleFuse() {
    CancleFuse->setFocus();
}

void TFuseForm::RequestClose() {
    // This goes through reject, so while exchanging_ is set the close waits for the exchange's
    // end.
    close();
}

}  // namespace kvqor::app
