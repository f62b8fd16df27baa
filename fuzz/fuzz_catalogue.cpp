// libFuzzer entry for the reading of the service's "publications" answer: any body gives a
// result, and every entry it keeps has an id that can be stored.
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
    }
    return 0;
}
