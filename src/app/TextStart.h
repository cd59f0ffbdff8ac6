// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An editable box whose text is longer than the box (a network port's whole URL, a device path by
// id) shows the text's start whenever it is not being edited: the start names the port, the
// scrolled-to end alone ("...ttyUSB0:2217") could be any of them.

class QComboBox;

namespace kvqor::app {

void ShowTextStartWhenLeft(QComboBox& box);

}  // namespace kvqor::app
