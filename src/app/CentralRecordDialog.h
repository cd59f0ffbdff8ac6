// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Production > "Central Record...": the settings kvqor-cli takes as --central, --station and
// --operator. The connection string is shown with its password masked; a password is typed into a
// field of its own that never shows it, and an unchanged connection string keeps the password it had.

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;

namespace kvqor::app {

struct CentralSettings {
    std::string conninfo;  // empty: no central record; holds the password, never shown
    std::string station;
    std::string operatorName;
};

// `conninfo` with `password` added (a URI gets it as a parameter, key=value text as one more pair);
// `conninfo` as it is when the password is empty.
std::string ConnInfoWithPassword(const std::string& conninfo, const std::string& password);

class CentralRecordDialog : public QDialog {
    Q_OBJECT
public:
    CentralRecordDialog(const CentralSettings& current, QWidget* parent = nullptr);

    // The settings as accepted; the current ones until OK is pressed on settings that can be used.
    const CentralSettings& Settings() const { return settings_; }

    // Takes the fields: false, with the reason beside them, when the connection string cannot be read.
    bool Take();

    QLineEdit* ConnInfo = nullptr;
    QLineEdit* Password = nullptr;
    QLineEdit* Station = nullptr;
    QLineEdit* Operator = nullptr;
    QLabel* CentralProblem = nullptr;

private:
    CentralSettings settings_;
    QString shownConnInfo_;  // the masked text shown at the start
};

}  // namespace kvqor::app
