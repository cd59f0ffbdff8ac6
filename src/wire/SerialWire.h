// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial line over QSerialPort: 19200 baud, 8 data bits, no parity, 1 stop bit, no flow
// control. Opens a device by path, including pseudo-terminals and symlinks to them.
//
// A line that goes away while open (a USB adapter pulled out, the far end of a pseudo-terminal
// closed) must neither hang nor crash the program: the port counts as closed from that moment
// (IsOpen() false, so the wait in progress ends as a time-out does) and is closed. Qt reports
// this as ReadError or ResourceError; a pseudo-terminal whose far end closed makes Qt 6.4 repeat
// ReadError at full CPU while the port stays open, and sometimes no error comes at all until the
// next write. So the port is closed on the first such error, and a short periodic check of the
// handle for a hang-up catches the silent case.
//
// A reply announced with Expect() is slept through rather than woken for once per character (each
// wake costs a context switch and a turn of the event loop, the bulk of a read's CPU):
// - on a line that has been seen to run at its baud rate, the port is not watched at all until
//   the reply can almost all be there at that rate (a doze: the thread still wakes for posted
//   tasks, a Stop, and its timers); a line that turns out faster ends the dozing; a reply that
//   began late but comes at the rate is dozed through again until a couple of characters are left;
// - the rest is waited for with the terminal's own minimum count (VMIN): the system reports the
//   line readable only once that many characters are in. Reads never block (the descriptor is
//   non-blocking), so the count changes nothing but when the line wakes us.

#include <QElapsedTimer>
#include <QPointer>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "link/Link.h"
#include "link/Result.h"
#include "link/Wire.h"

namespace kvqor {

// True for the errors that mean the line is gone. UnsupportedOperationError (for instance DTR or
// RTS on a pseudo-terminal) and time-outs are not.
bool IsLostLine(QSerialPort::SerialPortError error);

// Asks the driver of an open serial device to pass received bytes on at once (the kernel's
// low-latency mode). False where the driver refuses, as pseudo-terminals do.
bool RequestLowLatency(int fd);

class SerialWire : public Wire {
public:
    SerialWire();
    ~SerialWire() override;
    SerialWire(const SerialWire&) = delete;
    SerialWire& operator=(const SerialWire&) = delete;

    // Opens `path` (closing the port open before), or says why it cannot.
    Result<void> Open(const std::string& path);
    void Close();

    const std::string& Path() const { return path_; }
    // Called once when the line is lost.
    void OnLineLost(std::function<void()> handler) { onLost_ = std::move(handler); }

    bool IsOpen() const override;
    std::size_t OutFree() const override;
    void Put(std::string_view chars) override;
    void Flush() override;
    bool CharReady() const override;
    std::uint8_t TakeChar() override;
    void DiscardInput() override;
    void DiscardOutput() override;
    void Expect(std::size_t chars) override;

private:
    // The line went away while open: closed, and lost for good until opened again.
    void Lose();
    void CheckHangUp();
    void TakeIn();
    // Sets the terminal's minimum count to the characters of the expected reply still to come.
    void SetWakeCount();
    // The doze's time is up: dozes again through the rest of a reply that began late, or watches
    // the port again.
    void DozeOver();
    // Watches the port again after a doze; true when the whole reply was there by then.
    bool EndDoze();
    // The characters received and not yet taken, ours and the terminal's.
    std::size_t CharsIn() const;

    QSerialPort port_;
    QTimer hangUpCheck_;
    QTimer doze_;
    // QSerialPort's own watch on the descriptor, switched off while dozing.
    QPointer<QSocketNotifier> readNotifier_;
    // Received bytes not yet taken, at most kInBufferChars: a far end that talks without being
    // listened to loses what does not fit, as a UART's receive buffer overruns, instead of
    // growing our memory.
    std::deque<std::uint8_t> rx_;
    // Characters Put() holds back until Flush(), or until kHeldChars of them are held.
    std::string held_;
    std::string path_;
    // Characters of the announced reply not yet taken, and the minimum count the terminal has
    // now (what Qt set at opening while no reply is announced).
    std::size_t expected_ = 0;
    int wakeCount_ = 0;
    int openedWakeCount_ = 0;
    // The reply being timed (its length, since when) to learn whether the line runs at its baud
    // rate; and whether its wait dozes.
    std::size_t timedReply_ = 0;
    QElapsedTimer replyClock_;
    bool paced_ = false;
    // What was in when the doze (again) began, and whether it is dozing again.
    std::size_t dozeFrom_ = 0;
    bool dozedAgain_ = false;
    bool lost_ = false;
    unsigned generation_ = 0;  // which opening a deferred close belongs to
    std::function<void()> onLost_;
};

}  // namespace kvqor
