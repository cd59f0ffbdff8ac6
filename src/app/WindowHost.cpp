// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowHost.h"

namespace kvqor::app {

// The text is converted to a QString and handed to the dialogs object, whose answer is returned.
bool WindowHost::Confirm(std::string_view text) {
    return dialogs_.Confirm(ToQString(text));
}

void WindowHost::Message(MessageKind kind, std::string_view text) {
    dialogs_.Message(kind, ToQString(text));
}

// With no status callback set, the text is dropped.
void WindowHost::ShowStatus(std::string_view text) {
    if (status_)
        status_(ToQString(text));
}

}  // namespace kvqor::app
