// When a list that fills while the library lists a folder shows what it got: each of the first
// rows at once, so that the first screen appears while the rest arrive, then at most once per
// interval. Showing rows (the grid's new size and its repaint, a count label's new text) costs
// far more than taking one, and the library waits for each row's answer. The owner shows the
// rest when the listing ends.
#pragma once

#include <chrono>

class CRowPacer {
public:
    // A row was added: true when what was added up to now should be shown now.
    bool Due();
    // A new listing: its first rows are shown at once again.
    void Restart();

private:
    using Clock = std::chrono::steady_clock;
    int m_rows = 0;
    Clock::time_point m_lastShown;
};
