// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The files the command line writes while it runs (the pass log, the byte trace).

#include <string>

#include "link/Result.h"

namespace kvqor::cli {

// Opens `path` for writing, with `flags` besides O_WRONLY (O_CREAT makes it 0644 before the
// umask). A FIFO that nobody reads fails at once instead of holding the program in open before
// any port opened; writes block as usual afterwards. The descriptor, or -1 with the reason in
// `error`.
Result<int> OpenOutputFile(const std::string& path, int flags);

}  // namespace kvqor::cli
