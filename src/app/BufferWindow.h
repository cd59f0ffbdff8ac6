// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File > Search and Compare: the code buffer as a dump that can be searched, with the serial
// number field marked where one is set, and "Compare with chip", which reads the chip into a
// scratch image (never into the buffer) and lists where the two differ. After a Verify that the
// programmer failed, the status bar offers that list. The plain viewer (File > Buffer) stays
// as it is; this window stands beside it and is not modal, so the list can stay open while the
// chip is mended.

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "device/BufferSearch.h"
#include "device/ImageCompare.h"
#include "device/Workspace.h"
#include "link/Result.h"
#include "production/SerialField.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPushButton;
class QTableWidget;

namespace kvqor::app {

class DumpView;

inline const QString kBufferWindowCaption = QStringLiteral("Search and Compare Buffer");
inline const QString kCompareWithChip = QStringLiteral("Compare with chip");
inline const QString kCompareOffer = QStringLiteral("Verify failed: show the differences");
inline const QString kNoSerialField = QStringLiteral("No serial number set");
inline const QString kNotFound = QStringLiteral("Not found");

// What the window reads and whom it asks; the main window gives them.
struct BufferSources {
    std::function<const Workspace&()> workspace;
    // Reads the chip into an image of its own: the one call that runs an exchange. The outcome
    // goes to the callable given, on the window's thread, once the read has ended.
    std::function<void(std::function<void(Result<HexImage>)>)> readChip;
    // Stops a chip read under way, as the main window's Stop does.
    std::function<void()> stopRead;
    std::function<std::optional<production::SerialInUse>()> serial;
};

class BufferWindow : public QDialog {
    Q_OBJECT
public:
    explicit BufferWindow(BufferSources sources, QWidget* parent = nullptr);

    // Puts the window's entry into `file` before `before`, and the offer after a failed Verify
    // into `window`'s status bar.
    void AddTo(QMainWindow& window, QMenu& file, QAction* before);
    // Usable only while no operation runs, as the other File entries.
    void SetEnabled(bool enabled);
    // A pass ended: the texts now on the result lines. A difference the programmer found while
    // verifying is offered as the compare list.
    void PassEnded(bool passed, const QStringList& lines);

    // Rebuilds the dump when the buffer or its range changed since it was last shown.
    void Refresh();
    // Shows the row of a hex address typed as in the Go to field; false with the reason at the field.
    bool GoTo(const QString& text);
    // Finds the Find field's bytes (hex, or text with the Text choice) after or before the last
    // place found; the address found, or empty with the reason at the field.
    std::optional<std::uint16_t> Find(SearchDirection direction);
    // Reads the chip and, once it is read, lists the differences (at once when the session runs on
    // this thread).
    void CompareWithChip();
    // Whether the last comparison had the chip's bytes to compare: false when it could not be read.
    bool ChipRead() const { return chipRead_; }
    // Opens the window and compares, as the offer after a failed Verify does.
    void ShowDifferences();

    const ImageDifferences& Differences() const { return differences_; }

private:
    // What the chip read gave, against the buffer.
    void ShowComparison(const Result<HexImage>& chip);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The last address the dump lists.
    std::uint16_t LastListed() const;
    void MarkFixed();
    void ShowSerial();
    void ShowFieldError(QLabel* at, const QString& text);

    BufferSources sources_;
    QAction* action_ = nullptr;
    QPushButton* offer_ = nullptr;
    bool enabled_ = true;
    bool reading_ = false;
    bool chipRead_ = false;

    // What the dump shows, to tell when it must be rebuilt.
    std::optional<HexImage> shown_;
    std::uint16_t shownEnd_ = 0;
    std::optional<std::uint16_t> found_;
    std::uint32_t foundLength_ = 0;
    std::optional<std::uint16_t> goneTo_;
    ImageDifferences differences_;

    DumpView* dump_;
    QLineEdit* goTo_;
    QLabel* goToError_;
    QLineEdit* find_;
    QComboBox* findKind_;
    QLabel* findError_;
    QLabel* serial_;
    QPushButton* compare_;
    QLabel* count_;
    QTableWidget* list_;
};

}  // namespace kvqor::app
