// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with its session on a thread of its own, as on the desktop, against the
// built-in simulated programmer in real time: the window's thread stays free during a pass and
// a connect, the Stop question's answer reaches the pass, and a close under a pass still sends
// the closing CAN.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <future>
#include <mutex>

#include "AppTestSupport.h"
#include "app/Forms.h"
#include "app/QORForm.h"
#include "device/Catalogue.h"
#include "link/ControlBytes.h"
#include "link/Link.h"
#include "wire/SimWire.h"

using namespace kvqor;
using namespace kvqor::app;
using namespace kvqor::app::test;

namespace {

// The simulated programmer with what the PC sends written down (the session's thread writes,
// the test reads).
class LoggedSimWire : public SimWire {
public:
    LoggedSimWire(sim::FirmwareSettings settings, std::mutex& lock, std::string& log)
        : SimWire(std::move(settings)), lock_(lock), log_(log) {}
    void Put(std::string_view chars) override {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            log_.append(chars);
        }
        SimWire::Put(chars);
    }

private:
    std::mutex& lock_;
    std::string& log_;
};

// The erase command's frame for AT89C1051.
const std::string kEraseFrame =
    "\x02"
    "05000001\x03"
    "09";

struct ThreadedWindow {
    ScriptedDialogs dialogs;
    TestPorts ports;
    std::mutex lock;
    std::string sent;
    std::promise<void> release;  // lets a slow open go on
    Forms forms{};

    ThreadedWindow() {
        sim::FirmwareSettings settings;
        settings.timing.erase = 300'000;  // long enough to press Stop or close meanwhile
        ports.lines[QStringLiteral("sim")] = [this, settings] {
            return std::make_unique<LoggedSimWire>(settings, lock, sent);
        };
        std::shared_future<void> released = release.get_future().share();
        ports.lines[QStringLiteral("slow")] = [released]() -> std::unique_ptr<Wire> {
            released.wait_for(std::chrono::seconds(20));
            return nullptr;
        };
        forms = CreateForms(dialogs, nullptr, &ports);
    }
    ~ThreadedWindow() {
        release.set_value();
        delete forms.QORForm;
    }
    TQORForm& Form() { return *forms.QORForm; }
    QPushButton* Button(const char* name) { return Form().findChild<QPushButton*>(name); }
    QString Label(const char* name) { return Form().findChild<QLabel*>(name)->text(); }
    std::string Sent() {
        const std::lock_guard<std::mutex> hold(lock);
        return sent;
    }
    bool EraseSent() {
        const std::string s = Sent();
        return s.size() >= kEraseFrame.size() &&
               s.compare(s.size() - kEraseFrame.size(), kEraseFrame.size(), kEraseFrame) == 0;
    }

    void Type(const QString& name) {
        Form().findChild<QComboBox*>("SelectComPort")->setEditText(name);
        Form().SelectComPortTyped();
    }
    void UntilIdle() { test::UntilIdle(Form().Runner()); }
    // The programmer found, AT89C1051 chosen, Erase started and its command sent.
    void EraseUnderWay() {
        Type(QStringLiteral("sim"));
        UntilIdle();
        QCOMPARE(Form().findChild<QLineEdit*>("QOR_Code")->text(), QStringLiteral("SM/03/0101"));
        Form().SelectDeviceChange(static_cast<int>(*FindDevice("AT89C1051")));
        Form().RunDeviceCommand(Operation::Erase);
        QTRY_VERIFY(Button("StartRun")->isEnabled());
        Button("StartRun")->click();
        QTRY_VERIFY(EraseSent());
    }
};

// Ticks of a 10 ms timer on the window's thread while `during` holds.
struct Ticks {
    QTimer timer;
    int count = 0;
    explicit Ticks(const std::function<bool()>& during) {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this, during] { count += during() ? 1 : 0; });
        timer.start();
    }
};

}  // namespace

class ThreadedWindowTest : public QObject {
    Q_OBJECT

private slots:
    // A Device command returns before anything of it ran, and the window's own timers go on
    // while the pass waits for the programmer.
    void PassLeavesTheWindowThreadFree() {
        ThreadedWindow w;
        w.Type(QStringLiteral("sim"));
        w.UntilIdle();
        w.Form().SelectDeviceChange(static_cast<int>(*FindDevice("AT89C1051")));
        w.Form().RunDeviceCommand(Operation::Erase);
        QVERIFY(!w.Button("StartRun")->isEnabled());  // the run state is still to come
        QTRY_VERIFY(w.Button("StartRun")->isEnabled());
        Ticks ticks([&] { return w.Button("StopRun")->text() == QStringLiteral("Stop"); });
        w.Button("StartRun")->click();
        QTRY_COMPARE(w.Label("PassCount"), QStringLiteral("Success : 1"));
        // The erase alone takes 300 ms: a window thread held by it would not have ticked.
        QVERIFY2(ticks.count >= 5, qPrintable(QString::number(ticks.count)));
        w.Button("StopRun")->click();  // Exit
        w.UntilIdle();
        QVERIFY(w.Button("CheckQOR")->isEnabled());
    }

    void StopQuestionAnswerReachesThePass_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes ends the pass") << true;
        QTest::newRow("No lets it go on") << false;
    }
    void StopQuestionAnswerReachesThePass() {
        QFETCH(bool, yes);
        ThreadedWindow w;
        w.EraseUnderWay();
        w.dialogs.answers.push_back(yes);
        w.Button("StopRun")->click();
        QTRY_VERIFY(w.Label("PassCount") == QStringLiteral("Success : 1") ||
                    w.Label("FailCount") == QStringLiteral("Failure : 1"));
        QCOMPARE(w.dialogs.boxes.size(), std::size_t(1));
        QCOMPARE(w.dialogs.boxes[0].text, ToQString(kStopQuestion));
        QCOMPARE(w.Label("FailCount"), yes ? QStringLiteral("Failure : 1") : QStringLiteral("Failure : 0"));
        if (yes)
            QTRY_VERIFY(w.Sent().back() == static_cast<char>(ctl::CAN));
    }

    // Closing under a pass: the window goes once the session has ended it, and the programmer got
    // its CAN.
    void CloseDuringAPassSendsTheClosingCan() {
        ThreadedWindow w;
        w.Form().show();
        w.EraseUnderWay();
        w.Form().close();
        QTRY_VERIFY(!w.Form().isVisible());
        QCOMPARE(w.Sent(), w.Sent().substr(0, w.Sent().size() - 1) + static_cast<char>(ctl::CAN));
        QVERIFY(w.Sent().size() > kEraseFrame.size());
        QCOMPARE(w.Label("FailCount"), QStringLiteral("Failure : 1"));
    }

    // A port that takes its time to open (a connect to a host that does not answer): the window
    // goes on, holds Connect and the port box meanwhile, and can be closed without waiting.
    void ConnectThatNeverCompletesCanBeAbandoned() {
        ThreadedWindow w;
        w.Form().show();
        w.Type(QStringLiteral("slow"));
        QTRY_VERIFY(w.Form().Busy());
        Ticks ticks([&] { return w.Form().Busy(); });
        QTRY_VERIFY(ticks.count >= 5);
        QVERIFY(!w.Button("CheckQOR")->isEnabled());
        w.Form().close();
        QVERIFY(!w.Form().isVisible());
    }
};

QTEST_MAIN(ThreadedWindowTest)
#include "ThreadedWindowTest.moc"
