// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PassRecordViewer.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

#include "app/Dialogs.h"
#include "production/CentralRecord.h"
#include "production/History.h"
#include "production/PassesPerHour.h"

namespace kvqor::app {

namespace {

// The result box's first entry; while it is chosen, ShowClick leaves the filter's result unset, so
// rows of every result show.
const QString kAnyResult = QStringLiteral("any");
// A report is cut to this many characters on the failures chart's axis; the table has it whole.
constexpr int kReportOnAxis = 40;

// Each view gets a new chart from ShowCharts on every Show, which then deletes the chart the view
// held before.
QChartView* ChartView(const QString& name, QWidget* parent) {
    auto* view = new QChartView(parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(420, 260);
    return view;
}

// A count axis with whole numbers at every tick: at most five steps of a whole size.
QValueAxis* CountAxis(int largest) {
    // The step is rounded up so that five steps reach `largest`, and the range ends on a whole
    // step. For largest 7: step (7+4)/5 = 2, steps (7+1)/2 = 4, range 0 to 8 with ticks 0, 2, 4, 6
    // and 8. Largest 0 still gives step 1 and range 0 to 1, so an empty chart keeps an axis.
    const int step = std::max(1, (largest + 4) / 5);
    const int steps = std::max(1, (largest + step - 1) / step);
    auto* axis = new QValueAxis;
    axis->setLabelFormat(QStringLiteral("%d"));
    axis->setRange(0, step * steps);
    axis->setTickCount(steps + 1);
    return axis;
}

// The table's columns: what tells passes apart first, the rest as the record keeps them.
std::vector<std::size_t> ShownColumns() {
    // A name that kPassColumns lacks is skipped, so the list holds only columns the record has.
    static constexpr std::string_view kFirst[] = {"finished_at", "result",    "serial", "station", "port",
                                                  "part",        "operation", "step",   "report"};
    std::vector<std::size_t> order;
    for (std::string_view name : kFirst) {
        const auto at = std::find_if(production::kPassColumns.begin(), production::kPassColumns.end(),
                                     [name](const production::PassColumn& c) { return c.name == name; });
        if (at != production::kPassColumns.end())
            order.push_back(static_cast<std::size_t>(at - production::kPassColumns.begin()));
    }
    // Appends every index not yet placed, in the record's order, so each column shows exactly
    // once.
    for (std::size_t k = 0; k < production::kPassColumns.size(); ++k) {
        if (std::find(order.begin(), order.end(), k) == order.end())
            order.push_back(k);
    }
    return order;
}

}  // namespace

PassRecordViewer::PassRecordViewer(Source source, const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Window), source_(std::move(source)) {
    setObjectName(QStringLiteral("PassRecordViewer"));
    setWindowTitle(QStringLiteral("Pass Record - %1").arg(title));

    Since = new QLineEdit(this);
    Since->setObjectName(QStringLiteral("Since"));
    Since->setPlaceholderText(QStringLiteral("UTC, e.g. 2026-03-01T08:00"));
    SerialFilter = new QLineEdit(this);
    SerialFilter->setObjectName(QStringLiteral("SerialFilter"));
    ResultFilter = new QComboBox(this);
    ResultFilter->setObjectName(QStringLiteral("ResultFilter"));
    ResultFilter->addItems(
        {kAnyResult, QStringLiteral("pass"), QStringLiteral("fail"), QStringLiteral("stop")});
    StationFilter = new QLineEdit(this);
    StationFilter->setObjectName(QStringLiteral("StationFilter"));
    ShowRows1 = new QPushButton(QStringLiteral("Show"), this);
    ShowRows1->setObjectName(QStringLiteral("ShowRows1"));
    ShowRows1->setDefault(true);
    connect(ShowRows1, &QPushButton::clicked, this, &PassRecordViewer::ShowClick);
    // Return in any of the three text fields does what the Show button does.
    for (QLineEdit* field : {Since, SerialFilter, StationFilter})
        connect(field, &QLineEdit::returnPressed, this, &PassRecordViewer::ShowClick);

    auto* filters = new QHBoxLayout;
    const std::pair<QString, QWidget*> kFields[] = {{QStringLiteral("Since"), Since},
                                                    {QStringLiteral("Serial"), SerialFilter},
                                                    {QStringLiteral("Result"), ResultFilter},
                                                    {QStringLiteral("Station"), StationFilter}};
    for (const auto& [label, field] : kFields) {
        auto* text = new QLabel(label + QStringLiteral(":"), this);
        text->setBuddy(field);
        filters->addWidget(text);
        filters->addWidget(field, 1);
    }
    filters->addWidget(ShowRows1);

    Rows = new QTableWidget(this);
    Rows->setObjectName(QStringLiteral("Rows"));
    Rows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Rows->setSelectionBehavior(QAbstractItemView::SelectRows);
    Rows->verticalHeader()->hide();
    QStringList headers;
    // The headers follow ShownColumns, as ShowRows' cells do, so each header stands over its own
    // column.
    for (std::size_t k : ShownColumns())
        headers << ToQString(production::kPassColumns[k].name);
    Rows->setColumnCount(static_cast<int>(headers.size()));
    Rows->setHorizontalHeaderLabels(headers);

    PerHour = ChartView(QStringLiteral("PerHour"), this);
    Failures = ChartView(QStringLiteral("Failures"), this);
    auto* charts = new QSplitter(Qt::Vertical, this);
    charts->addWidget(PerHour);
    charts->addWidget(Failures);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(Rows);
    split->addWidget(charts);
    // Of the width the splitter hands out, the table takes three parts and the charts two.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    ViewerStatus = new QLabel(this);
    ViewerStatus->setObjectName(QStringLiteral("ViewerStatus"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(split, 1);
    layout->addWidget(ViewerStatus);
    resize(1200, 640);
    // The viewer opens with rows already shown, read with the filters as they are, which are empty
    // at first.
    ShowClick();
}

void PassRecordViewer::ShowClick() {
    // A Since text that cannot be read leaves the table and charts as they were; only the status
    // line says why.
    const auto since = production::SinceFromText(Since->text().trimmed().toStdString());
    if (!since) {
        ViewerStatus->setText(QStringLiteral("Since: %1").arg(ToQString(since.Failure().message)));
        return;
    }
    production::HistoryFilter filter;
    filter.since = *since;
    if (const QString serial = SerialFilter->text().trimmed(); !serial.isEmpty())
        filter.serial = serial.toStdString();
    if (ResultFilter->currentText() != kAnyResult)
        filter.result = ResultFilter->currentText().toStdString();
    if (const QString station = StationFilter->text().trimmed(); !station.isEmpty())
        filter.station = station.toStdString();
    // The summary is asked for only after the rows were read. When either fails, the first
    // failure's message is shown and the previous rows and charts stay.
    auto found = source_.rows(filter);
    auto summary = found ? source_.summary(filter) : Result<production::PassSummary>(found.Failure());
    if (!found || !summary) {
        ViewerStatus->setText(QStringLiteral("Cannot read the pass record: %1")
                                  .arg(ToQString((found ? summary.Failure() : found.Failure()).message)));
        return;
    }
    const std::vector<production::PassRow>& rows = *found;
    ShowRows(rows);
    ShowCharts(rows, *summary);
    // Counts rows by their exact result text; a row with any other result is in the row total but
    // in none of the three counts.
    const auto count = [&rows](const char* result) {
        return std::count_if(rows.begin(), rows.end(),
                             [result](const production::PassRow& row) { return row.result == result; });
    };
    ViewerStatus->setText(QStringLiteral("%1 rows: %2 pass, %3 fail, %4 stop")
                              .arg(rows.size())
                              .arg(count("pass"))
                              .arg(count("fail"))
                              .arg(count("stop")));
}

void PassRecordViewer::ShowRows(const std::vector<production::PassRow>& rows) {
    // Going to zero rows first drops the previous Show's items before the new rows are filled.
    Rows->setRowCount(0);
    Rows->setRowCount(static_cast<int>(rows.size()));
    // Built once, in the same order as the constructor's headers; each cell reads its string
    // through the column's member pointer.
    static const std::vector<std::size_t> kOrder = ShownColumns();
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const production::PassRow& row = rows[static_cast<std::size_t>(r)];
        int column = 0;
        for (std::size_t k : kOrder)
            Rows->setItem(r, column++,
                          new QTableWidgetItem(ToQString(row.*production::kPassColumns[k].field)));
    }
    Rows->resizeColumnsToContents();
}

void PassRecordViewer::ShowCharts(const std::vector<production::PassRow>& rows,
                                  const production::PassSummary& summary) {
    // The pass and failure bars of each hour share one count axis, scaled to the larger of the two
    // over all hours.
    const auto hours = production::PassesPerHour(rows);
    auto* passes = new QBarSet(QStringLiteral("Passes"));
    passes->setColor(QColor(0x2e, 0x9e, 0x44));
    auto* failures = new QBarSet(QStringLiteral("Failures"));
    failures->setColor(QColor(0xc8, 0x32, 0x32));
    QStringList hourNames;
    int most = 0;
    for (const production::HourCount& h : hours) {
        *passes << h.passes;
        *failures << h.failures;
        most = std::max({most, h.passes, h.failures});
        // "2026-12-12T08" as "12-12 08h"
        hourNames << ToQString(h.hour.substr(5, 5) + " " + h.hour.substr(11, 2) + "h");
    }
    auto* perHour = new QBarSeries;
    perHour->append(passes);
    perHour->append(failures);
    auto* hourChart = new QChart;
    hourChart->setTitle(QStringLiteral("Passes and failures per hour (UTC)"));
    hourChart->addSeries(perHour);
    auto* hourAxis = new QBarCategoryAxis;
    hourAxis->append(hourNames);
    // With more than twelve hours the names are turned upright so that they do not run into each
    // other.
    if (hourNames.size() > 12)
        hourAxis->setLabelsAngle(-90);
    hourChart->addAxis(hourAxis, Qt::AlignBottom);
    perHour->attachAxis(hourAxis);
    QValueAxis* hourCount = CountAxis(most);
    hourChart->addAxis(hourCount, Qt::AlignLeft);
    perHour->attachAxis(hourCount);
    hourChart->legend()->setAlignment(Qt::AlignBottom);
    QChart* old = PerHour->chart();
    PerHour->setChart(hourChart);
    // QChartView::setChart does not delete the chart it replaces, so the old chart is deleted
    // here, once the view no longer shows it.
    delete old;

    const std::vector<production::FailureCount>& groups = summary.failures;
    auto* counts = new QBarSet(QStringLiteral("Failures"));
    counts->setColor(QColor(0xc8, 0x32, 0x32));
    QStringList groupNames;
    int largest = 0;
    // A horizontal chart draws its first category at the bottom: the most frequent goes last.
    for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
        *counts << static_cast<qreal>(g->count);
        // Only the failure counts scale this chart's axis; the per-hour chart has its own.
        largest = std::max(largest, static_cast<int>(g->count));
        QString report = ToQString(g->report).simplified();
        // A report longer than 40 characters is cut to 37 and ends in "...", so the axis name's
        // report is 40 characters at most. Runs of whitespace were already folded by simplified().
        if (report.size() > kReportOnAxis)
            report = report.left(kReportOnAxis - 3) + QStringLiteral("...");
        // A group without a step is named "-", as in "-: report".
        groupNames << QStringLiteral("%1: %2").arg(ToQString(g->step.empty() ? "-" : g->step), report);
    }
    auto* byStep = new QHorizontalBarSeries;
    byStep->append(counts);
    auto* stepChart = new QChart;
    stepChart->setTitle(QStringLiteral("Failures by step and report"));
    stepChart->addSeries(byStep);
    auto* stepAxis = new QBarCategoryAxis;
    stepAxis->append(groupNames);
    stepChart->addAxis(stepAxis, Qt::AlignLeft);
    byStep->attachAxis(stepAxis);
    QValueAxis* stepCount = CountAxis(largest);
    stepChart->addAxis(stepCount, Qt::AlignBottom);
    byStep->attachAxis(stepCount);
    // The chart has a single bar set, so a legend would tell nothing.
    stepChart->legend()->hide();
    old = Failures->chart();
    Failures->setChart(stepChart);
    delete old;
}

// Reads the pass database file at `path`; the path is also the window's title.
PassRecordViewer* LocalPassRecordViewer(const QString& path, QWidget* parent) {
    // Opened afresh for every Show, so the viewer sees what the stations wrote meanwhile.
    auto open = [file = path.toStdString()]() -> Result<std::shared_ptr<production::PassDatabase>> {
        auto db = std::make_shared<production::PassDatabase>();
        // A file that cannot be opened gives back its failure, which ShowClick shows in the status
        // line.
        if (auto opened = db->OpenForReading(file); !opened)
            return opened.Failure();
        return db;
    };
    PassRecordViewer::Source source;
    source.rows =
        [open](const production::HistoryFilter& filter) -> Result<std::vector<production::PassRow>> {
        auto db = open();
        if (!db)
            return db.Failure();
        // Rows and summary each open the file on their own, so one Show opens it twice.
        return (*db)->Query(filter);
    };
    source.summary = [open](const production::HistoryFilter& filter) -> Result<production::PassSummary> {
        auto db = open();
        if (!db)
            return db.Failure();
        return (*db)->Summary(filter);
    };
    return new PassRecordViewer(std::move(source), path, parent);
}

PassRecordViewer* CentralPassRecordViewer(const std::string& conninfo, QWidget* parent) {
    // Both queries share this one connection for the viewer's whole life; it is made on the first
    // Show, not here.
    auto connection = std::make_shared<production::CentralConnection>();
    auto connected = [connection, conninfo]() -> Result<void> {
        // Connects only when not connected, so a connection that was lost is made again on the
        // next Show.
        if (connection->Connected())
            return {};
        return connection->Connect(conninfo);
    };
    PassRecordViewer::Source source;
    source.rows = [connection, connected](
                      const production::HistoryFilter& filter) -> Result<std::vector<production::PassRow>> {
        if (auto up = connected(); !up)
            return up.Failure();
        return production::CentralHistory(*connection, filter);
    };
    source.summary = [connection,
                      connected](const production::HistoryFilter& filter) -> Result<production::PassSummary> {
        if (auto up = connected(); !up)
            return up.Failure();
        return production::CentralSummary(*connection, filter);
    };
    // The title shows the text MaskedConnInfo gives, not conninfo itself; when it gives none, the
    // title is "central record".
    const auto shown = production::MaskedConnInfo(conninfo);
    return new PassRecordViewer(std::move(source),
                                shown ? ToQString(*shown) : QStringLiteral("central record"), parent);
}

}  // namespace kvqor::app
