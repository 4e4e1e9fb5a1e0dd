// The scripted HTTP server on cpp-httplib: one handler for every method and path that records the
// request, counts it in flight, holds it as its answer says and gives the scripted answer.
#include "tests/support/FakeHttpServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace testsupport {

namespace {

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

FakeHttpRequest Recorded(const httplib::Request& request) {
    FakeHttpRequest recorded{request.method, request.path, request.target, {}, request.body};
    for (const auto& [name, value] : request.headers) recorded.headers.emplace(name, value);
    return recorded;
}

}  // namespace

std::string FakeHttpRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (SameName(key, name)) return value;
    }
    return {};
}

FakeHttpServer::FakeHttpServer() : m_server(std::make_unique<httplib::Server>()) {
    // Enough workers for every writer thread a test may run at once.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(32); };
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        const int now = ++m_inFlight;
        int seen = m_maxInFlight.load();
        while (now > seen && !m_maxInFlight.compare_exchange_weak(seen, now)) {
        }
        const FakeHttpAnswer answer = NextAnswer(Recorded(request));
        if (answer.hold.count() > 0) std::this_thread::sleep_for(answer.hold);
        --m_inFlight;
        response.status = answer.status;
        for (const auto& [name, value] : answer.headers) response.set_header(name, value);
        response.set_content(answer.body, answer.contentType.c_str());
    };
    const char* const kAnyPath = ".*";
    m_server->Get(kAnyPath, handler);
    m_server->Post(kAnyPath, handler);
    m_server->Put(kAnyPath, handler);
    m_server->Patch(kAnyPath, handler);
    m_server->Delete(kAnyPath, handler);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) {
        m_port = 0;
        return;
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() only takes effect once the server runs.
    while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer() {
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

std::string FakeHttpServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void FakeHttpServer::Script(const std::string& method, const std::string& path,
                            std::vector<FakeHttpAnswer> answers) {
    std::lock_guard guard(m_lock);
    m_scripts[{method, path}] = std::move(answers);
    m_served[{method, path}] = 0;
}

std::vector<FakeHttpRequest> FakeHttpServer::Requests() const {
    std::lock_guard guard(m_lock);
    return m_requests;
}

std::vector<FakeHttpRequest> FakeHttpServer::Requests(const std::string& method,
                                                      const std::string& path) const {
    std::vector<FakeHttpRequest> matching;
    for (auto& request : Requests()) {
        if (request.method == method && request.path == path) matching.push_back(std::move(request));
    }
    return matching;
}

FakeHttpAnswer FakeHttpServer::NextAnswer(const FakeHttpRequest& request) {
    std::lock_guard guard(m_lock);
    m_requests.push_back(request);
    const auto key = std::make_pair(request.method, request.path);
    const auto script = m_scripts.find(key);
    if (script == m_scripts.end() || script->second.empty())
        return FakeHttpAnswer{404, "", "text/plain", {}, {}};
    std::size_t& served = m_served[key];
    const FakeHttpAnswer& answer = script->second[std::min(served, script->second.size() - 1)];
    ++served;
    return answer;
}

}  // namespace testsupport
