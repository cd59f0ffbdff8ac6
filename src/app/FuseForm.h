// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Device > Fuse: the fuse and lock bits of the chosen part, read when the window opens and on
// Read, and the fuse bits written with Write. The exchanges, texts and busy state live in
// FuseControl, which runs on the session's thread (station::SessionRunner); this window shows
// what it is told and posts its events there.

#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "fuse/FuseControl.h"
#include "fuse/FuseView.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kvqor {
class Session;
namespace station {
class SessionRunner;
}
}  // namespace kvqor

namespace kvqor::app {

class TFuseForm : public QDialog, public FuseView {
    Q_OBJECT
public:
    // Talks to the programmer through `runner` (the main window's), which must outlive the
    // window's exchanges: the main window ends its runner before its child windows go.
    explicit TFuseForm(station::SessionRunner& runner, QWidget* parent = nullptr);
    ~TFuseForm() override;

    // The part the next showing is for (CurName, CurCode); the main window sets it first.
    void SetPart(std::string_view curName, std::string_view curCode) {
        curName_ = curName;
        curCode_ = curCode;
    }

    // --- handlers
    void FormActivate();
    void ReadFuseClick();
    void StartFuseClick();
    void CancleFuseClick();

    // --- FuseView
    void SetTitle(std::string_view text) override;
    void SetFuseResult(std::string_view text) override;
    void SetField(FuseField field, std::string_view text) override;
    int RadioIndex(FuseRadio radio) const override;
    void SetRadioIndex(FuseRadio radio, int index) override;
    void SetRadioCaption(FuseRadio radio, std::string_view text) override;
    void SetRadioEnabled(FuseRadio radio, bool enabled) override;
    void SetFuseBitLabel(FuseRadio radio, std::string_view text) override;
    void ShowBusy(bool busy) override;
    void FocusCancleFuse() override;
    void RequestClose() override;

public slots:
    // The title-bar close button (and any other close): kept until a running exchange has
    // ended, then FormClose.
    void reject() override;

protected:
    // Each showing runs the activation step once, just after the window has appeared.
    void showEvent(QShowEvent* event) override;
    // Escape is the Exit/Cancle button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct RadioGroup {
        QGroupBox* box = nullptr;
        QButtonGroup* buttons = nullptr;
    };
    void BuildWindow();
    RadioGroup& Group(FuseRadio radio);
    const RadioGroup& Group(FuseRadio radio) const;
    QLineEdit* Field(FuseField field) const;

    class Relay;
    // Runs `work` with the window's FuseControl on the session's thread: as one exchange, or
    // (`press`) inside the exchange that runs.
    void OnSession(std::function<void(FuseControl&)> work, bool press = false);

    station::SessionRunner& runner_;
    std::unique_ptr<Relay> relay_;          // the view as the session's thread reaches it
    std::unique_ptr<FuseControl> control_;  // made and used on the session's thread
    std::string curName_;
    std::string curCode_;
    bool busy_ = false;        // as FuseControl last showed it
    bool exchanging_ = false;  // an exchange runs on the session's thread
    bool closeKept_ = false;   // a close waits for it to end
    // Counts showings, so an activation queued for a showing that ended before it ran is dropped.
    unsigned showing_ = 0;

    // Controls, by their form names.
    QGroupBox* FuseBitGroup = nullptr;
    RadioGroup Fuse1;
    RadioGroup Fuse2;
    QPushButton* StartFuse = nullptr;
    QGroupBox* LockBitGroup = nullptr;
    QLabel* FuseBit1 = nullptr;
    QLabel* FuseBit2 = nullptr;
    QLabel* LockBit1 = nullptr;
    QLabel* LockBit2 = nullptr;
    QLabel* LockBit3 = nullptr;
    std::array<QLineEdit*, 5> fields_{};  // DisplayFuse1, DisplayFuse2, DisplayLock1..3
    QPushButton* ReadFuse = nullptr;
    QPushButton* CancleFuse = nullptr;
    QGroupBox* FuseStatus = nullptr;
    QLabel* FuseResult = nullptr;
};

}  // namespace kvqor::app
