// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sends the station's waiting rows to the central record on a thread of its own. Programming never
// waits on it: a pass is committed to the local file, the uploader is woken, and it sends what
// waits in batches. When the server is down, hung or unreachable it retries with capped
// exponential backoff and full jitter; a row is marked sent only once the server has committed it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "production/CentralConnection.h"
#include "production/PassDatabase.h"

namespace kvqor::production {

struct UploaderSettings {
    std::string conninfo;
    std::string dbPath;
    std::size_t batch = 500;
    std::chrono::milliseconds backoffBase{250};
    std::chrono::milliseconds backoffCap{30000};
    std::chrono::milliseconds connectTimeout = CentralConnection::kConnectTimeout;
    std::chrono::milliseconds queryTimeout = CentralConnection::kQueryTimeout;
    // How often an idle uploader looks for rows that other programs recorded in the same file.
    std::chrono::milliseconds idleCheck{2000};
};

class CentralUploader {
public:
    explicit CentralUploader(UploaderSettings settings);
    ~CentralUploader();
    CentralUploader(const CentralUploader&) = delete;
    CentralUploader& operator=(const CentralUploader&) = delete;

    // Opens the file's own connection and starts the thread.
    Result<void> Start();
    // Asks the thread to stop, cuts a connect or query under way short, and waits for it.
    void Stop();

    // A row was recorded: send it soon. Never blocks.
    void Wake();
    // Waits until nothing waits or `limit` has passed (a retry pending is brought forward once);
    // whether the outbox is empty.
    bool WaitUntilEmpty(std::chrono::milliseconds limit);

    // Rows waiting when last counted; kNotCounted before the first count and while the file
    // cannot be counted (LastError says why): never taken for "nothing waits".
    static constexpr std::int64_t kNotCounted = -1;
    std::int64_t Waiting() const { return waiting_.load(); }
    // Rows sent since Start.
    std::int64_t Sent() const { return sent_.load(); }
    // Whether the last attempt reached the server.
    bool Reached() const { return reached_.load(); }
    // Why the last attempt failed; empty after a success.
    std::string LastError() const;
    // Rows found on the server with other content (never overwritten), reported once each.
    std::vector<std::string> TakeConflicts();

    // Without a thread (kvqor-cli sync): sends every waiting row on the calling thread. Fails when
    // the server cannot be reached or stops answering (std::errc::host_unreachable), or the file
    // cannot be read; what was sent before stays sent.
    Result<void> SendAll();

private:
    Result<void> Open();
    // Connects and checks the tables when not connected.
    Result<void> Reach();
    void Run();
    // Sends one batch; the number of rows it held, or why it failed.
    Result<std::size_t> SendBatch();
    void Fail(const Error& error);
    std::chrono::milliseconds NextBackoff();
    // The rows that wait in the file; a failure names it.
    Result<std::int64_t> CountWaiting();

    UploaderSettings settings_;
    PassDatabase db_;
    std::string dbUuid_;
    CentralConnection connection_;
    bool prepared_ = false;

    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool woken_ = false;
    bool hurry_ = false;
    std::string lastError_;
    std::vector<std::string> conflicts_;

    // Rounds of the thread, numbered as they start; the last one finished.
    std::uint64_t roundsStarted_ = 0;
    std::uint64_t roundsFinished_ = 0;
    std::atomic<std::int64_t> waiting_{kNotCounted};
    std::atomic<std::int64_t> sent_{0};
    std::atomic<bool> reached_{false};
    int failures_ = 0;
    std::minstd_rand random_{std::random_device{}()};
};

}  // namespace kvqor::production
