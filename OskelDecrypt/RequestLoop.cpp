#include "OskelDecrypt/RequestLoop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/CopyData.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kLongestPoll{1000};

// Serves one request of the peer. False when the peer is to be dropped.
bool ServePeer(platform::LocalSocket& peer, COskelDecryptDlg& dialog, const RequestLoopOptions& options) {
    platform::CopyDataFrame request;
    if (platform::ReadCopyDataFrame(peer, request, options.frameTimeout) !=
        platform::LocalSocket::Transfer::Complete) {
        return false;
    }
    const platform::CopyDataFrame answer = dialog.OnCopyData(request);
    return platform::WriteCopyDataFrame(peer, answer, options.frameTimeout) ==
           platform::LocalSocket::Transfer::Complete;
}

struct Peer {
    platform::LocalSocket socket;
    Clock::time_point lastActive;
};

// Takes every waiting connection. When all places are taken, the connection that has been idle
// longest makes room for the new one, so that connections left idle (by one client or many) can't
// shut out a client that has work.
void AcceptPeers(platform::LocalEndpointServer& endpoint, std::vector<Peer>& peers, std::size_t maxPeers) {
    for (;;) {
        bool refused = false;
        platform::LocalSocket socket = endpoint.Accept(refused);
        if (!socket.IsOpen()) {
            if (refused) continue;
            return;
        }
        if (maxPeers == 0) continue;
        if (peers.size() >= maxPeers) {
            const auto idlest =
                std::min_element(peers.begin(), peers.end(),
                                 [](const Peer& a, const Peer& b) { return a.lastActive < b.lastActive; });
            peers.erase(idlest);
        }
        peers.push_back({std::move(socket), Clock::now()});
    }
}

int PollTimeout(bool idle, Clock::time_point idleSince, const RequestLoopOptions& options) {
    auto wait = kLongestPoll;
    if (idle) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            idleSince + options.idleTimeout - Clock::now());
        wait = std::clamp(left, std::chrono::milliseconds(0), kLongestPoll);
    }
    return static_cast<int>(wait.count());
}

}  // namespace

RequestLoopEnd RunRequestLoop(platform::LocalEndpointServer& endpoint, COskelDecryptDlg& dialog,
                              const RequestLoopOptions& options, const volatile std::sig_atomic_t* stopFlag) {
    std::vector<Peer> peers;
    auto idleSince = Clock::now();
    std::vector<pollfd> watched;
    for (;;) {
        if (stopFlag != nullptr && *stopFlag != 0) return RequestLoopEnd::Stopped;
        if (peers.empty() && Clock::now() - idleSince >= options.idleTimeout) return RequestLoopEnd::Idle;

        watched.assign(1, pollfd{endpoint.Fd(), POLLIN, 0});
        for (const auto& peer : peers) watched.push_back(pollfd{peer.socket.Fd(), POLLIN, 0});
        const int ready =
            ::poll(watched.data(), watched.size(), PollTimeout(peers.empty(), idleSince, options));
        if (ready < 0 && errno != EINTR) return RequestLoopEnd::Stopped;
        if (ready <= 0) continue;

        const bool hadPeers = !peers.empty();
        std::vector<bool> drop(peers.size(), false);
        for (std::size_t i = 0; i < peers.size(); ++i) {
            const short events = watched[i + 1].revents;
            if ((events & POLLIN) != 0) {
                peers[i].lastActive = Clock::now();
                drop[i] = !ServePeer(peers[i].socket, dialog, options);
                if (dialog.IsClosing()) return RequestLoopEnd::Closing;
            } else if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                drop[i] = true;
            }
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < peers.size(); ++i) {
            if (!drop[i]) peers[kept++] = std::move(peers[i]);
        }
        peers.resize(kept);
        if ((watched[0].revents & POLLIN) != 0) AcceptPeers(endpoint, peers, options.maxPeers);
        if (hadPeers && peers.empty()) idleSince = Clock::now();
    }
}
