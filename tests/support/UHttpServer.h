// A tiny HTTP/1.0 server on 127.0.0.1 for tests: serves fixed responses by path from a thread.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <thread>

namespace dalvera::test {

class THttpServer {
public:
    struct TResponse {
        int status = 200;
        std::string body;
        std::string location;  // for redirects
    };

    THttpServer();
    ~THttpServer();
    THttpServer(const THttpServer&) = delete;
    THttpServer& operator=(const THttpServer&) = delete;

    void Serve(const std::string& path, TResponse response) { FResponses[path] = std::move(response); }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(FPort) + path; }
    int Requests() const { return FRequests; }

private:
    void Loop();
    int FListen = -1;
    int FPort = 0;
    std::map<std::string, TResponse> FResponses;
    std::atomic<bool> FStop{false};
    std::atomic<int> FRequests{0};
    std::thread FThread;
};

}  // namespace dalvera::test
