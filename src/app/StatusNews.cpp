// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StatusNews.h"

#include <QStatusBar>

namespace kvqor::app {

void StatusNews::Say(StatusMoment moment, const QString& text) {
    shown_ = moment;
    text_ = text;
    bar_.showMessage(text);
}

void StatusNews::End(StatusMoment moment) {
    // A hint of the control under the mouse may have replaced the text meanwhile: that stays.
    if (shown_ != moment)
        return;
    if (bar_.currentMessage() == text_)
        bar_.clearMessage();
    shown_.reset();
    text_.clear();
}

}  // namespace kvqor::app
