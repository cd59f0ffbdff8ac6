// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial line as the link sees it: exactly the operations the link relies on.
//
// Contract:
// - IsOpen() is true only while the line can carry bytes. A line that is lost while open
//   (an adapter pulled out, the far end of a pseudo-terminal closed) reports false from then on.
// - OutFree() is the number of characters Put() can still queue; at least 1 means one fits.
// - Put() queues characters for transmission in the order given; it never blocks. A wire may
//   hold a few of them back to hand them to the system in one go (a write per character costs
//   more than the character): Flush() hands over everything held. The link flushes before every
//   wait and at the end of every send but the words of a block, so nothing held is ever waited on.
// - CharReady() is true while at least one received byte waits; TakeChar() returns and removes
//   the oldest one (only called when CharReady() is true).
// - DiscardInput() drops every received byte not yet taken; DiscardOutput() drops every queued
//   character not yet transmitted.
// - Expect(n) says that a reply of n more characters is due and will be taken whole: a wire may
//   then let a sleeping Host::PumpEvents() sleep on until all n are ready (one wake-up for a block
//   instead of one per character). The hint covers the next n characters taken and ends early
//   with Expect(0) or DiscardInput(). After Expect(0), the next PumpEvents() brings in every byte
//   received so far, so a reply shorter than announced is never lost, only noticed later. A wire
//   without such a means ignores the hint.
// A wire raises no exceptions. Bytes arriving or room appearing in the output buffer must wake a
// Host::PumpEvents() that sleeps, so that waits are event-driven.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kvqor {

class Wire {
public:
    virtual ~Wire() = default;

    virtual bool IsOpen() const = 0;
    virtual std::size_t OutFree() const = 0;
    virtual void Put(std::string_view chars) = 0;
    virtual void Flush() {}
    virtual bool CharReady() const = 0;
    virtual std::uint8_t TakeChar() = 0;
    virtual void DiscardInput() = 0;
    virtual void DiscardOutput() = 0;
    virtual void Expect(std::size_t /*chars*/) {}
};

}  // namespace kvqor
