// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Asking a line's thread to end, for the waits that cannot sleep in its event loop (a connect, a
// name's look-up): they sleep in the system's poll on the thread's end descriptor too, so the
// request wakes them at once and nothing else does.

class QThread;

namespace kvqor {

// The calling thread's end descriptor, made on first use and kept for the thread's life:
// readable once EndThread() was called for the thread (also before the descriptor was made).
// -1 when the system gives none: such waits then end at their deadlines only.
int ThreadEndFd();

// Asks `thread` to end (QThread::requestInterruption) and wakes what waits on its descriptor.
void EndThread(QThread& thread);

}  // namespace kvqor
