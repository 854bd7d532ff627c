#pragma once

// Process-wide state of the Touch Bar surfaces, forgotten between test cases. Only tests
// include this header; each definition sits beside the state it forgets.

namespace vantory {

// Forgets the Control Strip item, the added flag and both handlers.
void resetControlStripForTesting();
// Replaces lampwickTimeLimit until the next reset, so a test of a helper that hangs need not
// sit out the real limit.
void setLampwickTimeLimitForTesting(double seconds);
// Forgets the dimmed opacity read by AppScrubberItem::terminatedAlpha, so the next use reads
// the preference again.
void resetTerminatedAlphaForTesting();

} // namespace vantory
