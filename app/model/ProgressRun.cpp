#include "app/model/ProgressRun.h"

#include "platform/Text.h"
#include "shared/ParserProtocol.h"

ProgressRun::ProgressRun(std::function<void(int)> handOn)
    : m_handOn(std::move(handOn)), m_value(STOP_FLAG_RUN) {}

void ProgressRun::Set(int value) {
    m_value.store(value);
    if (m_handOn) m_handOn(value);
}

void ProgressRun::Start() {
    m_ended.store(false);
    Set(STOP_FLAG_RUN);
}

void ProgressRun::AskToStop() {
    if (!m_ended.load()) Set(STOP_FLAG_PAUSE);
}

void ProgressRun::Answer(bool yes) { Set(yes && !m_ended.load() ? STOP_FLAG_STOP : STOP_FLAG_RUN); }

void ProgressRun::WorkerEnded() {
    m_ended.store(true);
    Set(STOP_FLAG_RUN);
}

std::wstring StopQuestion(const std::wstring& buttonText) {
    return platform::ToLower(platform::Trim(buttonText)) == L"skip" ? L"Do you want to skip process?"
                                                                    : L"Do you want to stop process?";
}

int ItemProgressPosition(int count, int total, int currentPosition) {
    if (total > 0 && count <= total) {
        const long long position = static_cast<long long>(count) * 100 / total;
        return static_cast<int>(position > 97 ? 97 : position);
    }
    const int next = currentPosition + 5;
    return next > 95 ? 5 : next;
}
