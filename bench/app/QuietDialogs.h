// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The windows' benchmarks have nobody to answer their boxes.

#include <QString>
#include <cstdio>

#include "app/Dialogs.h"
#include "link/Link.h"

namespace kvqor::bench {

// No boxes on the screen: every message is printed; the Stop question is answered Yes, every
// other question No.
class QuietDialogs : public app::Dialogs {
public:
    void Message(MessageKind, const QString& text) override {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
    }
    bool Confirm(const QString& text) override {
        std::fprintf(stderr, "question: %s\n", qPrintable(text));
        return text == QString::fromUtf8(kStopQuestion.data(), static_cast<qsizetype>(kStopQuestion.size()));
    }
    app::Question::Answer Ask(const app::Question& question) override {
        std::fprintf(stderr, "question: %s\n", qPrintable(question.text));
        return app::Question::Answer::No;
    }
    QString OpenFileName(const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, int&) override { return {}; }
    void ShowModal(QDialog&) override {}
    bool OpenInViewer(const QString&) override { return false; }
};

}  // namespace kvqor::bench
