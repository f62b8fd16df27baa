// Certificate trust of every TLS connection the program makes: the system's CAs plus the
// optional CA file of the build settings (a private service's own CA). Checks stay on.
#pragma once

#include <QString>

class TSslTrust
{
public:
    // Adds the PEM certificates of APath to the default TLS configuration, keeping the system
    // CAs. Returns how many were added (0 when the file is missing or holds none).
    static int AddCaFile(const QString& APath);
    // AddCaFile of TAppConfig::ExtraCaFile() when it is set.
    static int InstallExtraCa();
};
