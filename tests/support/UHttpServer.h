// A tiny HTTP/1.0 server on 127.0.0.1 for tests: serves fixed responses by path (the query left
// aside) from a thread.
// A response can be held part way through its body (holdAfter) until the test releases it or the
// client goes away, which gives a download that is reliably in the middle for as long as a test
// needs, without depending on timing.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace dalvera::test {

class THttpServer {
public:
    static constexpr std::size_t kNoHold = static_cast<std::size_t>(-1);

    struct TResponse {
        int status = 200;
        std::string body;
        std::string location;            // for redirects
        std::size_t holdAfter = kNoHold;  // body bytes sent before the response waits for Release
    };

    THttpServer();
    ~THttpServer();
    THttpServer(const THttpServer&) = delete;
    THttpServer& operator=(const THttpServer&) = delete;

    void Serve(const std::string& path, TResponse response) {
        std::lock_guard<std::mutex> lock(FMutex);
        FResponses[path] = std::move(response);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(FPort) + path; }
    int Requests() const { return FRequests; }
    // A held response sends the rest of its body; responses held later are released at once.
    void Release();
    // True while a response waits at its hold point (its first part is sent).
    bool Holding() const { return FHolding; }
    // True when the client of the last held response went away before it was released.
    bool ClientLeft() const { return FClientLeft; }

private:
    void Loop();
    // Waits at a hold point until Release, the client closing or the server stopping; false when
    // the rest of the response is not to be sent.
    bool Hold(int client);

    int FListen = -1;
    int FPort = 0;
    std::mutex FMutex;
    std::map<std::string, TResponse> FResponses;
    bool FReleased = false;  // under FMutex
    std::atomic<bool> FStop{false};
    std::atomic<bool> FHolding{false};
    std::atomic<bool> FClientLeft{false};
    std::atomic<int> FRequests{0};
    std::thread FThread;
};

}  // namespace dalvera::test
