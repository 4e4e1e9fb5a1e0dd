#include "app/browse/controls/RowPacer.h"

namespace {

// The first rows, each shown as it comes.
constexpr int kRowsShownAtOnce = 40;
// Then at most one showing per this time.
constexpr std::chrono::milliseconds kShowInterval(100);

}  // namespace

bool CRowPacer::Due() {
    const Clock::time_point now = Clock::now();
    if (m_rows < kRowsShownAtOnce) {
        ++m_rows;
        m_lastShown = now;
        return true;
    }
    if (now - m_lastShown < kShowInterval) return false;
    m_lastShown = now;
    return true;
}

void CRowPacer::Restart() { m_rows = 0; }
