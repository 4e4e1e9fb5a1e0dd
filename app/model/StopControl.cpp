// The stop value of a run and the worker's wait while the run is paused.
#include "app/model/StopControl.h"

#include <chrono>
#include <thread>

#include "app/model/ParserLibrary.h"

void CStopControl::SetStopFlag(int value) {
    m_value.store(value);
    if (m_binder) m_binder->SetPSTStopProcessFlag(value);
}

int CStopControl::WaitWhilePaused() const {
    int value = m_value.load();
    while (value == STOP_FLAG_PAUSE) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        value = m_value.load();
    }
    return value;
}
