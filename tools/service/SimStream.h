// The byte stream of one connection of the simulator's server, over TLS or plain TCP. It keeps
// the bytes of the request head as they arrived (the HTTP library only offers parsed, sorted
// headers), waits in short slices so that a stopping server is never held up, and can be told
// to drop the connection.
#pragma once

#include <httplib.h>

#include <openssl/ssl.h>

#include <QtGlobal>

#include <atomic>
#include <string>

class TSimStream : public httplib::Stream
{
public:
    TSimStream(int ASock, SSL* ASsl, const std::atomic<bool>& AStopping, int ATimeoutMs);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* APtr, size_t ASize) override;
    ssize_t write(const char* APtr, size_t ASize) override;
    void get_remote_ip_and_port(std::string& AIp, int& APort) const override;
    void get_local_ip_and_port(std::string& AIp, int& APort) const override;
    socket_t socket() const override { return FSock; }

    // Waits for AEvents (POLLIN/POLLOUT) up to AMs; false on timeout, error or stop.
    bool Wait(short AEvents, int AMs) const;

    void StartRequest() { FCaptured.clear(); }
    const std::string& Captured() const { return FCaptured; }
    void Drop() { FDropped = true; }
    bool Dropped() const { return FDropped; }
    void CloseAfterThis() { FCloseAfter = true; }
    bool CloseAfter() const { return FCloseAfter; }
    bool IsTls() const { return FSsl != nullptr; }
    quint64 Number() const { return FNumber; }
    void SetNumber(quint64 ANumber) { FNumber = ANumber; }

private:
    int FSock;
    SSL* FSsl;
    const std::atomic<bool>& FStopping;
    int FTimeoutMs;
    std::string FCaptured;
    bool FDropped = false;
    bool FCloseAfter = false;
    quint64 FNumber = 0;
};
