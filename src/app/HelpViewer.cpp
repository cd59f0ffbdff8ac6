// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/HelpViewer.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace kvqor::app {

HelpViewer::HelpViewer(QWidget* parent) : QDialog(parent), browser_(new QTextBrowser(this)) {
    setObjectName(QStringLiteral("HelpViewer"));
    browser_->setObjectName(QStringLiteral("HelpText"));
    // Pages on the web go to the desktop, if it has anything for them; the guide's own pages and
    // anchors stay here.
    browser_->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    connect(browser_, &QTextBrowser::sourceChanged, this,
            [this] { setWindowTitle(browser_->documentTitle()); });
    resize(800, 600);
}

HelpViewer& HelpViewer::ShowGuide(QWidget& window, const QString& path) {
    auto* viewer = window.findChild<HelpViewer*>(QString(), Qt::FindDirectChildrenOnly);
    if (viewer == nullptr)
        viewer = new HelpViewer(&window);
    // Read afresh: the guide may have been replaced since (an update of the program).
    viewer->browser_->setSource(QUrl());
    viewer->browser_->setSource(QUrl::fromLocalFile(path));
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return *viewer;
}

}  // namespace kvqor::app
