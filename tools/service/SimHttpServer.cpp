#include "SimHttpServer.h"

#include "SimStream.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

thread_local TSimStream* GCurrent = nullptr;

constexpr int IoTimeoutMs = 10000;
constexpr int KeepAliveMs = 5000;
// Stalled and slow requests each hold a worker; enough of them for a test's parallel downloads.
constexpr size_t Workers = 48;

} // namespace

TSimHttpServer::TSimHttpServer(SSL_CTX* ACtx) : FCtx(ACtx)
{
    new_task_queue = [] { return new httplib::ThreadPool(Workers); };
    set_keep_alive_timeout(KeepAliveMs / 1000);
    set_keep_alive_max_count(1000);
}

TSimHttpServer::~TSimHttpServer()
{
    StopAll();
}

TSimStream* TSimHttpServer::CurrentStream()
{
    return GCurrent;
}

bool TSimHttpServer::StartOn(int APort)
{
    if (APort == 0)
        FPort = bind_to_any_port("127.0.0.1");
    else
        FPort = bind_to_port("127.0.0.1", APort) ? APort : -1;
    if (FPort <= 0)
        return false;
    // The library listens with a backlog of 5; a client that opens many connections at once
    // (one per cover) would see refused SYNs and wait a second for each retry.
    ::listen(svr_sock_, 512);
    FThread = std::thread([this] { listen_after_bind(); });
    // stop() does nothing until the accept loop runs, so wait for it before handing out the port.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!is_running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return is_running();
}

void TSimHttpServer::StopAll()
{
    FStopping = true;
    if (FThread.joinable()) {
        stop();
        FThread.join();
    }
}

bool TSimHttpServer::process_and_close_socket(socket_t ASock)
{
    ::fcntl(ASock, F_SETFL, ::fcntl(ASock, F_GETFL, 0) | O_NONBLOCK);
    // Head and body go out in separate writes; without this each answer waits for a delayed ACK.
    const int one = 1;
    ::setsockopt(ASock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    SSL* ssl = nullptr;
    TSimStream strm(ASock, nullptr, FStopping, IoTimeoutMs);
    bool ok = true;
    if (FCtx) {
        ssl = SSL_new(FCtx);
        SSL_set_fd(ssl, ASock);
        TSimStream handshake(ASock, ssl, FStopping, IoTimeoutMs);
        for (;;) {
            const int r = SSL_accept(ssl);
            if (r == 1)
                break;
            const int err = SSL_get_error(ssl, r);
            const short want = err == SSL_ERROR_WANT_READ    ? POLLIN
                               : err == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                             : 0;
            if (!want || !handshake.Wait(want, IoTimeoutMs)) {
                ok = false;
                break;
            }
        }
    }
    if (ok) {
        TSimStream conn(ASock, ssl, FStopping, IoTimeoutMs);
        static std::atomic<quint64> connections{0};
        conn.SetNumber(++connections);
        GCurrent = &conn;
        for (int count = 0; !FStopping; ++count) {
            // Between requests the connection may idle for the keep-alive time only.
            if (count > 0 && !(ssl && SSL_pending(ssl) > 0) && !conn.Wait(POLLIN, KeepAliveMs))
                break;
            conn.StartRequest();
            bool closed = false;
            const bool done = process_request(conn, false, closed, nullptr);
            if (!done || closed || conn.Dropped() || conn.CloseAfter())
                break;
        }
        GCurrent = nullptr;
        if (ssl && !conn.Dropped())
            SSL_shutdown(ssl);
    }
    if (ssl)
        SSL_free(ssl);
    ::shutdown(ASock, SHUT_RDWR);
    ::close(ASock);
    return true;
}
