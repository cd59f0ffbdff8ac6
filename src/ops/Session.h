// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One programmer as the main window sees it: its link, the part and code buffer, the run flags and
// counters, and the run cycle every device operation shares. Front ends own one Session per
// programmer; nothing here is global, so several can run side by side.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/Workspace.h"
#include "link/Host.h"
#include "link/Link.h"
#include "link/Result.h"
#include "link/RunFlags.h"
#include "ops/Display.h"
#include "ops/Operation.h"
#include "ops/PassHooks.h"

namespace kvqor {

class Session {
public:
    Session(Host& host, Display& display);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Host& GetHost() { return host_; }
    Display& GetDisplay() { return display_; }
    Link& GetLink() { return link_; }
    RunFlags& Flags() { return flags_; }
    Workspace& GetWorkspace() { return workspace_; }
    const Workspace& GetWorkspace() const { return workspace_; }

    // --- the programmer on its port
    // Talks over `wire` from now on (not owned; nullptr when no port is open). `portLabel` names the
    // port in the status line ("Com2", "/dev/ttyUSB0").
    void AttachWire(Wire* wire, std::string portLabel);
    // A port that could not be opened: no line, and no programmer to send operations to.
    void PortOpenFailed();
    // The identification exchange on the open port; sets HardwareFound and the code.
    void ReadVersion();
    // Connect: identifies again on the open port, or shows "Comport Not Found".
    void CheckQORClick();
    bool HardwareFound() const { return hardwareFound_; }
    // The programmer's code as shown under "Bios Code" (xx/yy/zzzz), empty until found.
    const std::string& QorCode() const { return qorCode_; }

    // --- the run cycle
    // A Device-menu command: refuses with "Comport Not Connect" until the programmer was found,
    // otherwise enters the run state and runs the operation until it ends, a pass for each Run
    // pressed, until Exit.
    void RunOperation(Operation op);
    // Reads the part's code memory into `image` with Read's command, blocks and texts, as one
    // pass of its own that neither counts nor is recorded; the workspace is left untouched, and
    // so is `image` unless the read passed. Refused with "Comport Not Connect" as the Device
    // commands are, and while another operation runs. A failure carries the result line's text.
    Result<void> ReadChipInto(HexImage& image);

    // The same cycle driven by its caller instead of by Run and Exit (the command line):
    // BeginOperation enters the run state (false, refused as RunOperation refuses, when the
    // programmer was not found); each RunPass makes one pass and says how it ended; EndOperation
    // leaves the run state after a pass that passed. A pass that did not pass has left it already.
    enum class PassEnd { Passed, Failed, Refused };
    bool BeginOperation(Operation op);
    PassEnd RunPass();
    void EndOperation();
    void StartRunClick();
    void StopRunClick();
    void ResetCountClick();
    // Ends a running operation as a confirmed stop would, or a running identification at once,
    // without asking: for closing the window. The closing CAN still goes out.
    void AbortForClose();
    // Ends whatever runs at once and for good: as AbortForClose, and every wait (identification
    // and fuse exchanges too) ends as a confirmed stop until the operation is over.
    void Terminate();

    // Production data for every pass from now on (not owned; nullptr for none).
    void SetPassHooks(PassHooks* hooks) { hooks_ = hooks; }

    RunState State() const { return state_; }
    std::uint8_t PassTotal() const { return passTotal_; }
    std::uint8_t FailTotal() const { return failTotal_; }
    // The operation running or waiting for Run.
    Operation CurrentOperation() const { return current_; }

private:
    void ClearResultLines();
    void BeforeRun();
    void AfterRun();
    void BreakError();
    void SetState(RunState state);

    // Waits for Run; false when Exit ended the operation (AfterRun done).
    bool WaitForRun();
    void PassStart();
    // The pass ending: counted, the run state re-entered for the next Run.
    void PassEnding();
    // The failure ending: the abort line under `line`, then BreakError.
    void FailureEnding(int line);

    // One pass of an operation, its steps in order; false when the pass failed (the failure
    // ending has run).
    bool PassOf(Operation op);
    // One step on result line `line`; false when it failed (its texts already shown).
    bool RunStep(int line, const OperationStep& step);
    bool SingleReply(int line, std::string_view command, const SingleReplyTexts& texts);
    bool BlockStep(int line, std::string_view command, const BlockTexts& texts);
    bool SendBlocks(int line, const BlockTexts& texts);
    void SendBlock(std::uint32_t address, int line, const BlockTexts& texts);
    // The four characters that follow NAK; missing ones are left out.
    std::string ReadFailureReport();
    // Reads the part's blocks into `image`; a failure is shown and carries its text.
    Result<void> ReadBlocks(int line, const ReadTexts& texts, HexImage& image);

    // The step's frame text: its command, its parameter, the part's code.
    std::string Command(const OperationStep& step) const;
    // A result line shown, and kept for the failure's report.
    void SetLine(int line, std::string_view text);
    std::string FailureReport() const;

    Host& host_;
    Display& display_;
    RunFlags flags_;
    Link link_{host_, flags_};
    Workspace workspace_;

    std::string portLabel_;
    bool hardwareFound_ = false;
    std::string qorCode_;

    RunState state_ = RunState::Idle;
    Operation current_ = Operation::Erase;
    std::uint8_t passTotal_ = 0;
    std::uint8_t failTotal_ = 0;
    PassHooks* hooks_ = nullptr;
    PassResult failure_ = PassResult::Fail;  // how the failing pass ended
    int failedLine_ = 0;
    std::array<std::string, kResultLines> lines_{};  // the result lines as shown
};

}  // namespace kvqor
