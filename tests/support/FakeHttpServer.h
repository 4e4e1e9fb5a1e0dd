// A scripted HTTP server for tests of the live back-ends: plain http on 127.0.0.1 at a free port,
// answering on its own threads from scripts by method and path (in order, the last answer
// repeating; 404 for anything unscripted), recording every request and the most requests it had
// in flight at once.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace testsupport {

struct FakeHttpAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds hold{0};  // how long the request is kept in flight before the answer
};

struct FakeHttpRequest {
    std::string method;
    std::string path;                                 // without the query
    std::string target;                               // path and query as sent
    std::multimap<std::string, std::string> headers;  // names as received
    std::string body;

    // The first header of the name (compared without case), or empty.
    std::string Header(const std::string& name) const;
};

class FakeHttpServer {
public:
    // Starts listening; Port() is 0 when no port could be had.
    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string BaseUrl() const;

    // The answers to `method` on `path`, in order; the last repeats. Replaces an earlier script.
    void Script(const std::string& method, const std::string& path, std::vector<FakeHttpAnswer> answers);

    std::vector<FakeHttpRequest> Requests() const;
    // The requests of one method and path.
    std::vector<FakeHttpRequest> Requests(const std::string& method, const std::string& path) const;
    int MaxInFlight() const { return m_maxInFlight; }

private:
    FakeHttpAnswer NextAnswer(const FakeHttpRequest& request);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_lock;
    std::map<std::pair<std::string, std::string>, std::vector<FakeHttpAnswer>> m_scripts;
    std::map<std::pair<std::string, std::string>, std::size_t> m_served;
    std::vector<FakeHttpRequest> m_requests;
    std::atomic<int> m_inFlight{0};
    std::atomic<int> m_maxInFlight{0};
};

}  // namespace testsupport
