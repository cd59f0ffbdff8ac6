// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kvqor-sim processes on pseudo-terminals for the line window's tests: each answers on a link in
// a temporary folder and records every byte the PC sends it.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace kvqor::app::test {

class Programmer {
public:
    Programmer(const QTemporaryDir& folder, const QString& name, QStringList options) {
        link_ = folder.filePath(name);
        record_ = folder.filePath(name + QStringLiteral(".sent"));
        options << QStringLiteral("--link") << link_ << QStringLiteral("--record") << record_;
        process_.start(QStringLiteral(KVQOR_SIM), options);
        process_.waitForStarted();
        for (int i = 0; i < 500 && !QFile::exists(link_); ++i)
            QTest::qWait(10);
    }
    ~Programmer() {
        process_.terminate();
        process_.waitForFinished();
    }
    Programmer(const Programmer&) = delete;
    Programmer& operator=(const Programmer&) = delete;

    const QString& Port() const { return link_; }
    QByteArray Sent() const {
        QFile f(record_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QProcess process_;
    QString link_;
    QString record_;
};

}  // namespace kvqor::app::test
