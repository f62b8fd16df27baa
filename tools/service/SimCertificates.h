// The simulator's test certificate authority and its server certificates, made once per data
// folder and reused afterwards. Besides the good certificate (127.0.0.1 and localhost, signed by
// the test CA) it keeps the broken ones that TLS failure tests need.
#pragma once

#include <QString>

enum class TSimCertKind
{
    Good,      // signed by the test CA for 127.0.0.1 and localhost
    WrongHost, // signed by the test CA, but only for another host name
    Expired,   // signed by the test CA, valid only in the past
    UnknownCa  // right host names, signed by a CA that nobody trusts
};

class TSimCertificates
{
public:
    // Creates whatever is missing in ADir (which must exist); false with AError on failure.
    // Callers serialise this across processes (the simulator holds a lock file around it).
    static bool Ensure(const QString& ADir, QString* AError);

    static QString CaFile(const QString& ADir);
    static QString CertFile(const QString& ADir, TSimCertKind AKind);
    static QString KeyFile(const QString& ADir, TSimCertKind AKind);
};
