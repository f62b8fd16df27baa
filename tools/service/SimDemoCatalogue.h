// The demo catalogue of the simulated service: a few categories with subcategories, some forty
// publications (PDF and HTML5, with demos, translations, free ones, ones that need a sign-in,
// one not approved, one hidden for the desktop), their generated files, and the demo accounts.
#pragma once

#include "SimAccount.h"
#include "SimCatalogue.h"
#include "SimCategory.h"
#include "SimPublication.h"

#include <QList>
#include <QString>

class TSimDemoCatalogue
{
public:
    // Makes the catalogue and any content missing in ADataDir (kept for the next run);
    // AExtra adds that many generated publications for scale tests, made on demand by
    // Generated() (Publications() holds the demo's own). ARevised: every full book in its next
    // version, the second edition (TSimDemoContent); the excerpts stay as they are.
    bool Build(const QString& ADataDir, int AExtra, QString* AError, bool ARevised = false);

    QList<TSimCategory> Categories() const { return FCategories; }
    QList<TSimPublication> Publications() const { return FPublications; }
    TSimGeneratedPublications Generated() const { return FGenerated; }
    QList<TSimAccount> Accounts() const { return FAccounts; }

    static constexpr const char* ReaderEmail = "ctenar@example.com";
    static constexpr const char* ReaderPassword = "ctenar123";
    static constexpr const char* StudentEmail = "student@example.com";
    static constexpr const char* StudentPassword = "student123";

private:
    QList<TSimCategory> FCategories;
    QList<TSimPublication> FPublications;
    TSimGeneratedPublications FGenerated;
    QList<TSimAccount> FAccounts;
};
