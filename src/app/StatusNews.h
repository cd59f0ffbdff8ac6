// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's status bar text, owned in one place. Each text belongs to the moment that
// brought it (an identification, a loaded file) and goes when that moment is over, so the bar never
// shows a checksum warning about a file no longer loaded, or "Waiting to Initial Hardware" after
// the programmer was found missing. A text of another moment shown since is left alone.

#include <QString>
#include <optional>

class QStatusBar;

namespace kvqor::app {

enum class StatusMoment {
    Identify,  // the identification's progress and outcome
    File,      // the loaded file: what its load found, and its changes on disk
    Refusal,   // a click refused for now; stays until other news
};

class StatusNews {
public:
    explicit StatusNews(QStatusBar& bar) : bar_(bar) {}

    void Say(StatusMoment moment, const QString& text);
    // `moment` is over: its text goes, if the bar still shows it.
    void End(StatusMoment moment);

private:
    QStatusBar& bar_;
    std::optional<StatusMoment> shown_;
    QString text_;
};

}  // namespace kvqor::app
