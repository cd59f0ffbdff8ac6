// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/CentralUploader.h"

#include <algorithm>

#include "production/CentralRecord.h"

namespace kvqor::production {

CentralUploader::CentralUploader(UploaderSettings settings) : settings_(std::move(settings)) {}

CentralUploader::~CentralUploader() {
    Stop();
}

Result<void> CentralUploader::Open() {
    if (!dbUuid_.empty())
        return {};
    if (auto opened = db_.Open(settings_.dbPath); !opened)
        return opened;
    if (auto relaxed = db_.MarkWithoutSync(); !relaxed)
        return relaxed;
    auto identity = db_.Identity();
    if (!identity)
        return identity.Failure();
    dbUuid_ = *identity;
    // A file that cannot be counted now is told by the first round, which cannot read it either.
    const Result<std::int64_t> waiting = CountWaiting();
    waiting_ = waiting ? *waiting : kNotCounted;
    return {};
}

Result<void> CentralUploader::Start() {
    if (auto opened = Open(); !opened)
        return opened;
    thread_ = std::thread([this] { Run(); });
    return {};
}

void CentralUploader::Stop() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    connection_.Interrupt();
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void CentralUploader::Wake() {
    {
        std::lock_guard guard(mutex_);
        woken_ = true;
        if (waiting_.load() != kNotCounted)
            ++waiting_;  // counted exactly at the end of the next round
    }
    changed_.notify_all();
}

bool CentralUploader::WaitUntilEmpty(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    hurry_ = true;
    woken_ = true;
    changed_.notify_all();
    // Only a round that started after this call has seen every row recorded before it.
    const std::uint64_t after = roundsStarted_;
    return changed_.wait_for(lock, limit, [&] {
        return stopping_ || (roundsFinished_ > after && waiting_.load() == 0);
    }) && !stopping_;
}

std::string CentralUploader::LastError() const {
    std::lock_guard guard(mutex_);
    return lastError_;
}

std::vector<std::string> CentralUploader::TakeConflicts() {
    std::lock_guard guard(mutex_);
    return std::exchange(conflicts_, {});
}

void CentralUploader::Fail(const Error& error) {
    reached_ = false;
    prepared_ = false;
    connection_.Close();
    std::lock_guard guard(mutex_);
    lastError_ = error.message;
}

std::chrono::milliseconds CentralUploader::NextBackoff() {
    // Full jitter: stations that lost the same server come back spread out, not all at once.
    const int shift = std::min(failures_, 20);
    const auto ceiling =
        std::min<std::int64_t>(settings_.backoffCap.count(), settings_.backoffBase.count() << shift);
    ++failures_;
    std::uniform_int_distribution<std::int64_t> pick(0, std::max<std::int64_t>(ceiling, 1));
    return std::chrono::milliseconds(pick(random_));
}

Result<std::int64_t> CentralUploader::CountWaiting() {
    Result<std::int64_t> waiting = db_.WaitingCount();
    if (!waiting) {
        return Error{
            "cannot count the rows waiting in " + settings_.dbPath + ": " + waiting.Failure().message,
            waiting.Failure().code};
    }
    return waiting;
}

Result<void> CentralUploader::Reach() {
    if (prepared_ && connection_.Connected())
        return {};
    if (auto connected = connection_.Connect(settings_.conninfo, settings_.connectTimeout); !connected)
        return connected;
    // A row is marked sent once the server says it committed it; with asynchronous commit a
    // server crash right after could still lose it, so this session never commits that way.
    if (auto durable = connection_.Exec("SELECT set_config('synchronous_commit', 'on', false) "
                                        "WHERE current_setting('synchronous_commit') = 'off'");
        !durable)
        return durable.Failure();
    if (auto ready = PrepareCentral(connection_); !ready)
        return ready;
    prepared_ = true;
    return {};
}

Result<std::size_t> CentralUploader::SendBatch() {
    auto rows = db_.Waiting(settings_.batch);
    if (!rows)
        return Error{"cannot read the outbox " + settings_.dbPath + ": " + rows.Failure().message,
                     rows.Failure().code};
    if (rows->empty())
        return std::size_t{0};
    // Whatever the server said, the rows wait for it: the caller tells this from a local failure.
    auto unreachable = [](Error error) {
        error.code = std::make_error_code(std::errc::host_unreachable);
        return error;
    };
    if (auto reached = Reach(); !reached)
        return unreachable(reached.Failure());
    auto outcome = UploadBatch(connection_, dbUuid_, *rows);
    if (!outcome)
        return unreachable(outcome.Failure());
    reached_ = true;
    // The server has committed these: marking them is safe to repeat, so a crash here only costs
    // sending them once more, which the server takes as already there.
    if (auto marked = db_.Mark(outcome->uploaded, UploadState::Uploaded); !marked)
        return marked.Failure();
    if (auto marked = db_.Mark(outcome->conflicts, UploadState::Conflict); !marked)
        return marked.Failure();
    sent_ += static_cast<std::int64_t>(outcome->uploaded.size());
    if (!outcome->conflicts.empty()) {
        std::lock_guard guard(mutex_);
        for (std::int64_t seq : outcome->conflicts) {
            conflicts_.push_back("row " + std::to_string(seq) + " of " + settings_.dbPath +
                                 " is on the central record with other content (database " + dbUuid_ +
                                 "); it was not overwritten");
        }
    }
    const std::size_t settled = outcome->uploaded.size() + outcome->conflicts.size();
    if (settled == 0) {
        return Error{"the central record took none of " + std::to_string(rows->size()) + " rows",
                     std::make_error_code(std::errc::host_unreachable)};
    }
    return rows->size();
}

Result<void> CentralUploader::SendAll() {
    if (auto opened = Open(); !opened)
        return opened;
    for (;;) {
        auto sent = SendBatch();
        const Result<std::int64_t> waiting = CountWaiting();
        waiting_ = waiting ? *waiting : kNotCounted;
        if (!sent) {
            Fail(sent.Failure());
            return sent.Failure();
        }
        if (!waiting) {
            Fail(waiting.Failure());
            return waiting.Failure();
        }
        if (*sent == 0)
            break;
    }
    std::lock_guard guard(mutex_);
    lastError_.clear();
    return {};
}

void CentralUploader::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        woken_ = false;
        const std::uint64_t round = ++roundsStarted_;
        lock.unlock();
        auto sent = SendBatch();
        const Result<std::int64_t> waiting = CountWaiting();
        // A round whose rows cannot be counted failed: nothing tells that none wait.
        const bool done = sent && waiting;
        if (!sent)
            Fail(sent.Failure());
        else if (!waiting)
            Fail(waiting.Failure());
        lock.lock();
        waiting_ = waiting ? *waiting : kNotCounted;
        roundsFinished_ = round;
        changed_.notify_all();  // WaitUntilEmpty looks at the count again
        if (done && *sent > 0) {
            failures_ = 0;
            lastError_.clear();
            continue;  // more may wait
        }
        if (done) {
            failures_ = 0;
            lastError_.clear();
            changed_.wait_for(lock, settings_.idleCheck, [this] { return stopping_ || woken_; });
            continue;
        }
        // Passes recorded meanwhile do not cut the backoff short; the end of a run does, once.
        const auto pause = NextBackoff();
        changed_.wait_for(lock, pause, [this] { return stopping_ || hurry_; });
        hurry_ = false;
    }
}

}  // namespace kvqor::production
