// The simulator's HTTP server: the HTTP library's routing and parsing over our own connection
// loop, which speaks TLS with our certificate (or plain TCP), keeps the raw request head for the
// request log, and lets every connection end within a moment when the server stops.
#pragma once

#include <httplib.h>

#include <openssl/ssl.h>

#include <atomic>
#include <string>
#include <thread>

class TSimStream;

class TSimHttpServer : public httplib::Server
{
public:
    // ACtx: TLS context (owned by the caller), or nullptr for plain HTTP.
    explicit TSimHttpServer(SSL_CTX* ACtx);
    ~TSimHttpServer() override;

    // Binds 127.0.0.1:APort (0: any free port) and serves on a thread of its own.
    bool StartOn(int APort);
    int BoundPort() const { return FPort; }
    // Ends every connection (stalled ones included) and joins the threads.
    void StopAll();
    const std::atomic<bool>& Stopping() const { return FStopping; }

    // For handlers, about the connection of the calling thread.
    static TSimStream* CurrentStream();

private:
    bool process_and_close_socket(socket_t ASock) override;

    SSL_CTX* FCtx;
    std::atomic<bool> FStopping{false};
    std::thread FThread;
    int FPort = 0;
};
