// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user guide in a window of the program's own, for a desktop where no viewer takes the page
// (no browser installed, a bare window manager). Its pictures and links are read relative to the
// guide's own file, so a guide moved with the program still finds them.

#include <QDialog>

class QTextBrowser;

namespace kvqor::app {

class HelpViewer : public QDialog {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);

    // Shows `path` in the viewer of `window`, made at the first call; not modal, so the guide can
    // stay open beside the window.
    static HelpViewer& ShowGuide(QWidget& window, const QString& path);

    QTextBrowser* Browser() const { return browser_; }

private:
    QTextBrowser* browser_;
};

}  // namespace kvqor::app
