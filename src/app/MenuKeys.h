// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Alt+letter opens a top-level menu of the window. The menu titles keep their texts as they are
// ("File", not "&File": the texts are fixed, and a title's text is what tests and translations
// look for), so the keys are shortcuts of the window that open the menu, rather than mnemonics
// in the titles.

class QMainWindow;

namespace kvqor::app {

// Gives each top-level menu now in `window`'s menu bar Alt and the first letter of its title not
// taken by a menu before it. A disabled menu (during a pass) does not open.
void GiveMenusAltKeys(QMainWindow& window);

}  // namespace kvqor::app
