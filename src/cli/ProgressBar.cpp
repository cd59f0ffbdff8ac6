// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ProgressBar.h"

#include <algorithm>

#include "cli/Report.h"

namespace kvqor::cli {

// The product is taken in 32 bits, where 65535 × 100 fits. For example, 3 of 7 gives 300 / 7 = 42.
// A value above max is capped at 100, and a zero max reads 0 or 100 depending on whether any value
// was set.
int Percent(const ProgressView& view) {
    if (view.max == 0)
        return view.value == 0 ? 0 : 100;
    return static_cast<int>(std::min<std::uint32_t>(100, std::uint32_t{view.value} * 100 / view.max));
}

std::string RenderProgress(const std::vector<ProgressView>& ports, int width) {
    // Very narrow terminals still get 10 characters.
    const auto limit = static_cast<std::size_t>(std::max(width - 1, 10));
    std::string line;
    if (ports.size() == 1) {
        const ProgressView& v = ports.front();
        if (!v.visible)
            return {};
        const int percent = Percent(v);
        const std::string text = Printable(v.text);
        // The tail is always five characters wide ("   5%", "  42%", " 100%"), so the bar does not
        // shift as the percentage grows.
        const std::string tail = " " +
                                 std::string(percent < 10    ? "  "
                                             : percent < 100 ? " "
                                                             : "") +
                                 std::to_string(percent) + "%";
        // The bar takes what the text and the percentage leave, up to 40 cells.
        const std::size_t fixed = text.size() + 3 + tail.size();
        // The 3 covers " [" and "]". Example: width 80, an 18-character text at 42% gives fixed
        // 26, cells min(40, 79 − 26) = 40, and 16 of those cells are '#'. With fewer than five
        // cells, no bar is drawn.
        const std::size_t cells = limit > fixed ? std::min<std::size_t>(40, limit - fixed) : 0;
        line = text;
        if (cells >= 5) {
            const std::size_t done = cells * static_cast<std::size_t>(percent) / 100;
            line += " [" + std::string(done, '#') + std::string(cells - done, '.') + "]";
        }
        line += tail;
    } else {
        // Several ports read like "A 42%  B -". The line is empty only when no port shows a gauge.
        bool any = false;
        for (const ProgressView& v : ports) {
            if (!line.empty())
                line += "  ";
            line += Printable(v.label) + " ";
            if (v.visible) {
                any = true;
                line += std::to_string(Percent(v)) + "%";
            } else {
                line += "-";
            }
        }
        if (!any)
            return {};
    }
    if (line.size() > limit)
        line.resize(limit);
    return line;
}

void ProgressSlot::SetText(std::string_view text) {
    // Written on the port's thread and copied out through Get by the bar, so each access holds the
    // mutex.
    std::lock_guard lock(mutex_);
    view_.text = text;
}

void ProgressSlot::Show(std::uint16_t max) {
    std::lock_guard lock(mutex_);
    view_.visible = true;
    view_.max = max;
    // A new gauge always starts from zero.
    view_.value = 0;
}

void ProgressSlot::SetValue(std::uint16_t value) {
    std::lock_guard lock(mutex_);
    view_.value = value;
}

void ProgressSlot::Hide() {
    std::lock_guard lock(mutex_);
    view_.visible = false;
}

ProgressView ProgressSlot::Get() const {
    std::lock_guard lock(mutex_);
    return view_;
}

}  // namespace kvqor::cli
