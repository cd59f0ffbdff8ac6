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
    static constexpr int kStartLimitMs = 60000;

    Programmer(const QTemporaryDir& folder, const QString& name, QStringList options) {
        link_ = folder.filePath(name);
        record_ = folder.filePath(name + QStringLiteral(".sent"));
        options << QStringLiteral("--link") << link_ << QStringLiteral("--record") << record_;
        process_.start(QStringLiteral(KVQOR_SIM), options);
        process_.waitForStarted();
        // Waits for the link however long a busy machine takes to start the process: a fixed
        // bound here let a test go on with no programmer behind the port.
        if (!QTest::qWaitFor([this] { return QFile::exists(link_); }, kStartLimitMs))
            qFatal("kvqor-sim did not make %s", qPrintable(link_));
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
