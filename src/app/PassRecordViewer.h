// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Pass Record viewer (Production > "Pass Record Viewer..."): the rows of a pass record with the
// filters of history, and beside them two charts, passes and failures per hour and the failures by
// step and report, the most frequent first. The rows come from a source: the station's SQLite file
// or the line's central record.

#include <QWidget>
#include <functional>
#include <vector>

#include "link/Result.h"
#include "production/PassDatabase.h"

class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kvqor::app {

class PassRecordViewer : public QWidget {
    Q_OBJECT
public:
    // Where the rows come from: those that match a filter, oldest first, and their summary (the
    // failures by step and report, most frequent first), or why they cannot be read.
    struct Source {
        std::function<Result<std::vector<production::PassRow>>(const production::HistoryFilter&)> rows;
        std::function<Result<production::PassSummary>(const production::HistoryFilter&)> summary;
    };

    // `title` names where the rows come from (a file's path, a masked connection string).
    PassRecordViewer(Source source, const QString& title, QWidget* parent = nullptr);

    // Reads the rows again with the filters as they stand. A filter that cannot be used, or a
    // source that cannot be read, is reported in the status line and leaves the rows shown as
    // they were.
    void ShowClick();

private:
    void ShowRows(const std::vector<production::PassRow>& rows);
    void ShowCharts(const std::vector<production::PassRow>& rows, const production::PassSummary& summary);

    Source source_;
    QLineEdit* Since = nullptr;
    QLineEdit* SerialFilter = nullptr;
    QComboBox* ResultFilter = nullptr;
    QLineEdit* StationFilter = nullptr;
    QPushButton* ShowRows1 = nullptr;
    QTableWidget* Rows = nullptr;
    QLabel* ViewerStatus = nullptr;
    QChartView* PerHour = nullptr;
    QChartView* Failures = nullptr;
};

// A viewer on the SQLite pass record at `path`, read afresh at every Show.
PassRecordViewer* LocalPassRecordViewer(const QString& path, QWidget* parent = nullptr);
// A viewer on the line's central record: every station's rows.
PassRecordViewer* CentralPassRecordViewer(const std::string& conninfo, QWidget* parent = nullptr);

}  // namespace kvqor::app
