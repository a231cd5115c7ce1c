/*
 * Runs an HTTP/1.0 server on a loopback port chosen by the kernel, with one background thread that
 * handles one connection at a time. The thread reads a request's headers, looks its path up in the
 * map that Serve fills under FMutex, writes back that response or a 404, and closes. A response
 * with holdAfter is sent in two parts, and Hold waits between them for Release, the client closing
 * or the destructor setting FStop.
 */
#include "support/UHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace dalvera::test {

namespace {

bool Send(int client, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        // send may write only part of the data, so the loop resumes where it stopped; MSG_NOSIGNAL
        // turns a closed client into an error instead of SIGPIPE.
        const ssize_t n = ::send(client, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

THttpServer::THttpServer() {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back.
    addr.sin_port = 0;
    if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(FListen, 8) != 0)
        throw std::runtime_error("cannot start the test HTTP server");
    socklen_t len = sizeof addr;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    FThread = std::thread([this] { Loop(); });
}

void THttpServer::Release() {
    std::lock_guard<std::mutex> lock(FMutex);
    FReleased = true;
}

bool THttpServer::Hold(int client) {
    FClientLeft = false;
    FHolding = true;
    bool release = false;
    // FReleased is never reset, so after one Release every later hold returns at once.
    while (!FStop) {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            if (FReleased) {
                release = true;
                break;
            }
        }
        // The client sends nothing more; readable means it closed the connection.
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            char byte;
            // A byte the client does send is read and dropped; only end of stream or an error
            // counts as leaving.
            if (::recv(client, &byte, 1, MSG_DONTWAIT) <= 0) {
                FClientLeft = true;
                break;
            }
        }
    }
    FHolding = false;
    return release;
}

THttpServer::~THttpServer() {
    // Loop and Hold poll with short timeouts, so they notice FStop and the join returns.
    FStop = true;
    FThread.join();
    ::close(FListen);
}

void THttpServer::Loop() {
    while (!FStop) {
        pollfd p{FListen, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::string request;
        char buffer[4096];
        // Only the headers are read; a request body is ignored.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
        }
        ++FRequests;
        const size_t start = request.find(' ') + 1;
        // For "GET /a?b=1 HTTP/1.0" the target is "/a?b=1" and the path is "/a".
        const std::string target = request.substr(start, request.find(' ', start) - start);
        const std::string path = target.substr(0, target.find('?'));  // a query does not change the response
        TResponse response{404, "not found", "", kNoHold};
        {
            std::lock_guard<std::mutex> lock(FMutex);
            auto it = FResponses.find(path);
            if (it != FResponses.end()) response = it->second;
        }
        std::string reply = "HTTP/1.0 " + std::to_string(response.status) + " X\r\nContent-Length: " +
                            std::to_string(response.body.size()) + "\r\n";
        if (!response.location.empty()) reply += "Location: " + response.location + "\r\n";
        reply += "Connection: close\r\n\r\n" + response.body;
        const size_t head = reply.size() - response.body.size();
        // Example: with 40 header bytes, a 10-byte body and holdAfter 4, hold is 44. A holdAfter
        // past the body makes hold the whole reply, so nothing waits.
        const size_t hold = response.holdAfter == kNoHold ? reply.size() : std::min(reply.size(), head + response.holdAfter);
        if (Send(client, reply.substr(0, hold)) && hold < reply.size() && Hold(client)) Send(client, reply.substr(hold));
        ::close(client);
    }
}

}  // namespace dalvera::test
