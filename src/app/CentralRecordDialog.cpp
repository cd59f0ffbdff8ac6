// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CentralRecordDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <QVBoxLayout>

#include "app/Dialogs.h"
#include "production/CentralConnection.h"

namespace kvqor::app {

namespace {
// What MaskedConnInfo puts in place of a password.
const QString kMasked = QStringLiteral("********");
}  // namespace

std::string ConnInfoWithPassword(const std::string& conninfo, const std::string& password) {
    if (password.empty())
        return conninfo;
    if (conninfo.starts_with("postgresql://") || conninfo.starts_with("postgres://")) {
        const QByteArray encoded = QUrl::toPercentEncoding(QString::fromStdString(password));
        return conninfo + (conninfo.find('?') == std::string::npos ? "?" : "&") +
               "password=" + encoded.toStdString();
    }
    // The value is single-quoted, with each quote and backslash escaped by a backslash: "host=h"
    // with it's gives "host=h password='it\'s'". An empty conninfo gets no leading space.
    std::string quoted = "'";
    for (char c : password) {
        if (c == '\'' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return conninfo + (conninfo.empty() ? "" : " ") + "password=" + quoted + "'";
}

CentralRecordDialog::CentralRecordDialog(const CentralSettings& current, QWidget* parent)
    : QDialog(parent), settings_(current) {
    setObjectName(QStringLiteral("CentralRecordDialog"));
    setWindowTitle(QStringLiteral("Central Record"));
    // When the stored string cannot be masked, shownConnInfo_ stays empty and the field opens
    // blank rather than showing the password.
    if (!current.conninfo.empty()) {
        const auto masked = production::MaskedConnInfo(current.conninfo);
        shownConnInfo_ = masked ? ToQString(*masked) : QString();
    }
    ConnInfo = new QLineEdit(shownConnInfo_, this);
    ConnInfo->setObjectName(QStringLiteral("ConnInfo"));
    ConnInfo->setPlaceholderText(
        QStringLiteral("postgresql://user@host/db or host=... dbname=...; empty for none"));
    ConnInfo->setMinimumWidth(460);
    Password = new QLineEdit(this);
    Password->setObjectName(QStringLiteral("Password"));
    Password->setEchoMode(QLineEdit::Password);
    Password->setPlaceholderText(QStringLiteral("from the connection string, PGPASSWORD or ~/.pgpass"));
    Station = new QLineEdit(ToQString(current.station), this);
    Station->setObjectName(QStringLiteral("Station"));
    Operator = new QLineEdit(ToQString(current.operatorName), this);
    Operator->setObjectName(QStringLiteral("Operator"));
    CentralProblem = new QLabel(this);
    CentralProblem->setObjectName(QStringLiteral("CentralProblem"));
    CentralProblem->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Connection:"), ConnInfo);
    form->addRow(QStringLiteral("Password:"), Password);
    form->addRow(QStringLiteral("Station:"), Station);
    form->addRow(QStringLiteral("Operator:"), Operator);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(CentralProblem);
    // OK closes the dialog only when Take accepts the fields; otherwise the reason stays on
    // CentralProblem.
    layout->addWidget(OkCancelButtons(*this, [this] { return Take(); }));
}

bool CentralRecordDialog::Take() {
    const QString text = ConnInfo->text().trimmed();
    const std::string password = Password->text().toStdString();
    std::string conninfo;
    // The field is compared with the masked text it started with. Only settings_.conninfo still
    // holds the real password, so that string is used, with any newly typed password added to it.
    if (!text.isEmpty() && text == shownConnInfo_) {
        // Unchanged: the password it had stays with it.
        conninfo = ConnInfoWithPassword(settings_.conninfo, password);
    } else if (text.contains(kMasked)) {
        CentralProblem->setText(QStringLiteral("Type the password into the Password field."));
        return false;
    } else if (!text.isEmpty()) {
        // Empty text skips every branch, leaving conninfo empty, which means no central record.
        conninfo = ConnInfoWithPassword(text.toStdString(), password);
    }
    // Masking doubles as a parse check: a string MaskedConnInfo cannot read is refused with its
    // message.
    if (!conninfo.empty()) {
        if (const auto masked = production::MaskedConnInfo(conninfo); !masked) {
            CentralProblem->setText(ToQString(masked.Failure().message));
            return false;
        }
    }
    // settings_ is written only after every check has passed, so a refused OK leaves the previous
    // settings in place.
    settings_.conninfo = std::move(conninfo);
    settings_.station = Station->text().trimmed().toStdString();
    settings_.operatorName = Operator->text().trimmed().toStdString();
    CentralProblem->clear();
    return true;
}

}  // namespace kvqor::app
