/*
 * Adapts one socket, optionally wrapped in an OpenSSL session, to the HTTP library's stream
 * interface. Reads and writes retry while the socket or TLS layer would block, waiting through
 * Wait, which polls in short slices so the shared stop flag is noticed quickly while the whole
 * wait is bounded by the connection's timeout. Bytes read are appended to a capture buffer until
 * StartRequest clears it, which keeps the request as received; Drop makes every later write fail.
 */
#include "SimStream.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>

namespace {

// Poll slice: the longest a blocked call goes before it looks at the stop flag again.
constexpr int SliceMs = 50;
// A read that starts below this bound is appended whole, so the capture can exceed 64 KiB by up to
// one read.
constexpr size_t MaxCapture = 64 * 1024;

// For families other than IPv4 and IPv6 AIp becomes empty and APort is left unchanged.
void IpAndPort(const sockaddr_storage& AAddr, std::string& AIp, int& APort)
{
    char buf[INET6_ADDRSTRLEN] = {};
    if (AAddr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&AAddr);
        inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
        APort = ntohs(a->sin_port);
    } else if (AAddr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&AAddr);
        inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
        APort = ntohs(a->sin6_port);
    }
    AIp = buf;
}

} // namespace

TSimStream::TSimStream(int ASock, SSL* ASsl, const std::atomic<bool>& AStopping, int ATimeoutMs)
    : FSock(ASock), FSsl(ASsl), FStopping(AStopping), FTimeoutMs(ATimeoutMs)
{
}

bool TSimStream::Wait(short AEvents, int AMs) const
{
    using TClock = std::chrono::steady_clock;
    const auto end = TClock::now() + std::chrono::milliseconds(AMs);
    for (;;) {
        if (FStopping)
            return false;
        pollfd p{FSock, AEvents, 0};
        const int r = ::poll(&p, 1, SliceMs);
        // A hang-up counts as ready, so the following read or write meets the closed peer at once
        // instead of waiting out the timeout.
        if (r > 0)
            return (p.revents & AEvents) != 0 || (p.revents & POLLHUP) != 0;
        if (r < 0 && errno != EINTR)
            return false;
        // The deadline is checked only after a slice, so a wait can overrun AMs by up to 50 ms,
        // and an AMs of 0 still polls once.
        if (TClock::now() >= end)
            return false;
    }
}

bool TSimStream::is_readable() const
{
    // Decrypted bytes already buffered inside TLS are invisible to poll, so they are reported
    // before polling the socket.
    if (FSsl && SSL_pending(FSsl) > 0)
        return true;
    return Wait(POLLIN, FTimeoutMs);
}

bool TSimStream::is_writable() const
{
    return !FDropped && Wait(POLLOUT, FTimeoutMs);
}

ssize_t TSimStream::read(char* APtr, size_t ASize)
{
    for (;;) {
        ssize_t n;
        short want = POLLIN;
        if (FSsl) {
            n = SSL_read(FSsl, APtr, int(ASize));
            if (n <= 0) {
                const int err = SSL_get_error(FSsl, int(n));
                // TLS can need to send before it can go on reading, so the wait switches to
                // writability.
                if (err == SSL_ERROR_WANT_WRITE)
                    want = POLLOUT;
                else if (err != SSL_ERROR_WANT_READ)
                    return err == SSL_ERROR_ZERO_RETURN ? 0 : -1;
            }
        } else {
            n = ::recv(FSock, APtr, ASize, 0);
            // Zero from recv means the peer closed the connection.
            if (n == 0)
                return 0;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return -1;
        }
        if (n > 0) {
            // Only bytes actually handed to the library are captured.
            if (FCaptured.size() < MaxCapture)
                FCaptured.append(APtr, size_t(n));
            return n;
        }
        if (!Wait(want, FTimeoutMs))
            return -1;
    }
}

ssize_t TSimStream::write(const char* APtr, size_t ASize)
{
    size_t done = 0;
    while (done < ASize) {
        // Checked before each attempt, so a Drop during a long body stops the rest of it.
        if (FDropped)
            return -1;
        ssize_t n;
        short want = POLLOUT;
        if (FSsl) {
            n = SSL_write(FSsl, APtr + done, int(ASize - done));
            if (n <= 0) {
                const int err = SSL_get_error(FSsl, int(n));
                if (err == SSL_ERROR_WANT_READ)
                    want = POLLIN;
                else if (err != SSL_ERROR_WANT_WRITE)
                    return -1;
            }
        } else {
            // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
            // SIGPIPE.
            n = ::send(FSock, APtr + done, ASize - done, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return -1;
        }
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (!Wait(want, FTimeoutMs))
            return -1;
    }
    // Reached only once every byte went out; a failure after partial progress still returns -1.
    return ssize_t(done);
}

void TSimStream::get_remote_ip_and_port(std::string& AIp, int& APort) const
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(FSock, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        IpAndPort(addr, AIp, APort);
}

void TSimStream::get_local_ip_and_port(std::string& AIp, int& APort) const
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(FSock, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        IpAndPort(addr, AIp, APort);
}
