// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start: the application, its five windows in their fixed order, the event loop.

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>
#include <QTimer>
#include <memory>

#include "app/BenchMemory.h"
#include "app/Dialogs.h"
#include "app/Forms.h"
#include "app/JobActions.h"
#include "app/ProductionMenu.h"
#include "app/ProgramInfo.h"
#include "app/QORForm.h"

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (kvqor::app::IsInfoRequest(arguments)) {
        // Answered without the window system, so that it works with no display.
        const QCoreApplication core(argc, argv);
        QTextStream out(stdout);
        return kvqor::app::AnswerInfoRequest(
            arguments,
            kvqor::app::FindHelpFile(QCoreApplication::applicationDirPath(), kvqor::app::kHelpFileName), out);
    }

    // A job that cannot be opened is said on the terminal and opens no window: a line PC started
    // with a job must not come up without it, unlocked.
    const kvqor::Result<QString> job = kvqor::app::JobArgument(arguments);
    if (!job) {
        QTextStream(stderr) << "kvqor: " << QString::fromStdString(job.Failure().message) << '\n';
        return 2;
    }

    QApplication app(argc, argv);
    kvqor::app::SetUpApplication();

    kvqor::app::QtDialogs dialogs;
    const kvqor::app::Forms forms = kvqor::app::CreateForms(dialogs);
    const std::unique_ptr<kvqor::app::TQORForm> mainWindow(forms.QORForm);  // the other four go with it
    dialogs.SetParent(mainWindow.get());
    if (!job->isEmpty()) {
        if (const kvqor::Result<void> opened = mainWindow->Jobs().OpenJob(*job); !opened) {
            QTextStream(stderr) << "kvqor: "
                                << kvqor::app::kCannotOpenJob.arg(
                                       *job, QString::fromStdString(opened.Failure().message))
                                << '\n';
            return 2;
        }
    }
    mainWindow->show();
    // Once the window is up: the remembered port, part and file, when the user asked for them.
    if (auto* memory = mainWindow->findChild<kvqor::app::BenchMemory*>())
        QTimer::singleShot(0, memory, &kvqor::app::BenchMemory::Restore);
    if (kvqor::app::AsksLine(arguments)) {
        if (auto* production = mainWindow->findChild<kvqor::app::ProductionMenu*>())
            production->LineClick();
    }
    return QApplication::exec();
}
