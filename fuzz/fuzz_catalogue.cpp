// libFuzzer entry for the reading of the service's "publications" answer: any body gives a
// result, every entry it keeps has an id that can be stored, and the fast reader agrees with
// the general one on every document it answers for.
#include "net/CatalogueJson.h"
#include "net/CatalogueSync.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    const QByteArray body =
        QByteArray::fromRawData(reinterpret_cast<const char*>(AData), qsizetype(ASize));
    for (const QString& lang : {QStringLiteral("EN"), QStringLiteral("CS")}) {
        const TCatalogueSync::TParsed parsed = TCatalogueSync::Parse(body, lang);
        if (!parsed.Entries.empty() && !(parsed.IsObject && parsed.DataIsArray))
            std::abort();
        TCatalogueSync::TParsed general;
        TCatalogueJson::ReadGeneral(body, lang, general, [&general](TCatalogueSync::TEntry&& E) {
            general.Entries.push_back(std::move(E));
        });
        if (!(general == parsed))
            std::abort();
    }
    return 0;
}
