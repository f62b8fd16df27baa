// The HTML pages of the simulated service's web site.
#pragma once

#include "SimCatalogue.h"

#include <QByteArray>
#include <QList>
#include <QString>

class TSimWebPages
{
public:
    static QByteArray Home(const QString& ABaseUrl);
    // The single-sign-on form; it posts back to /secure/ with the callback.
    static QByteArray SignOn(const QString& ACallback, const QString& AEmail,
                             const QString& AError);
    static QByteArray ForgottenPassword(const QString& ASentTo);
    static QByteArray Registration();
    static QByteArray Library(const TSimCatalogue& ACatalogue, const QString& ABaseUrl,
                              bool ASignedIn);
    static QByteArray NewVersion(int AVersion, int ASubversion, int ABuild);
    static QByteArray Error(int AStatus, const QString& AText);
};
