// What the progress dialogs decide without their windows: the stop value of a run, handed to the
// parser library as the user pauses, stops or lets the run go on; the question the Cancel
// button asks; and where the item listing's bar stands after each row.
#pragma once

#include <atomic>
#include <functional>
#include <string>

// The stop value of one run of a library call on a worker thread. The GUI thread changes it; the
// library reads it through the binder. Once the worker has ended, an answer that comes later
// (the user was still looking at the question) leaves the value at run, so that the store is
// not left stopped for the next call.
class ProgressRun {
public:
    // `handOn` gives each new value to the library (SetPSTStopProcessFlag); may be empty.
    explicit ProgressRun(std::function<void(int)> handOn);

    void Start();           // the worker is about to start: run
    void AskToStop();       // the question is shown: pause, unless the worker has ended
    void Answer(bool yes);  // Yes: stop; No: run; after the worker's end: run either way
    void WorkerEnded();     // run, and later answers change nothing
    int Value() const { return m_value.load(); }
    bool HasEnded() const { return m_ended.load(); }

private:
    void Set(int value);

    std::function<void(int)> m_handOn;
    std::atomic<int> m_value;
    std::atomic<bool> m_ended{false};
};

// The question of the Cancel button: "Do you want to skip process?" while the button reads
// "Skip" (in any case, blanks around it ignored), else "Do you want to stop process?".
std::wstring StopQuestion(const std::wstring& buttonText);

// The item listing's bar after a row: count * 100 / total (at most 97) while the count is within
// the announced total; past it, or with no total, the current position + 5, back to 5 after 95.
int ItemProgressPosition(int count, int total, int currentPosition);
