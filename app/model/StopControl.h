// The stop value of a run: written on the GUI thread (Stop pressed, the question answered, the
// run's end) and read by the run's worker between steps. Each change is handed to the parser
// library too, when a binder is set, so that the library's own loops pause, stop or go on.
#pragma once

#include <atomic>

#include "shared/ParserProtocol.h"

class CParserLibrary;

class CStopControl {
public:
    explicit CStopControl(int initial = STOP_FLAG_RUN) : m_value(initial) {}

    void SetBinder(CParserLibrary* binder) { m_binder = binder; }
    CParserLibrary* Binder() const { return m_binder; }
    // Stores the value and hands it to the binder when there is one.
    void SetStopFlag(int value);
    int StopFlag() const { return m_value.load(); }
    // Waits while the value is STOP_FLAG_PAUSE (in 10 ms sleeps, on the calling worker thread:
    // it pumps no messages) and gives the value that ended the wait; at once when not paused.
    int WaitWhilePaused() const;

private:
    std::atomic<int> m_value;
    CParserLibrary* m_binder = nullptr;
};
