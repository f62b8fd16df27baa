// How TServiceSimulator::Start sets the simulator up.
#pragma once

#include "SimCertificates.h"

#include <QString>

class TSimStartOptions
{
public:
    quint16 Port = 0;      // 0: the system picks a free port
    bool Plain = true;     // also listen for plain HTTP (target of https->http redirects)
    quint16 PlainPort = 0; // 0: the system picks one
    QString DataDir;       // CA, certificates and demo content; empty: the build's default
    QString PublicHost = "127.0.0.1"; // host name in BaseUrl and in the catalogue's links
    TSimCertKind Cert = TSimCertKind::Good;
};
