// libFuzzer entry for the translation table: whatever the parser accepts must survive a
// serialise/parse round trip unchanged, and must then load as the program loads a "Lang.lng"
// beside it: its languages appended to the built-in ones, each of them activated and used.
#include "app/core/KvLang.h"
#include "app/core/KvLangFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {
QString LangFile()
{
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("Lang.lng"));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* AArgc, char*** AArgv)
{
    static QCoreApplication app(*AArgc, *AArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    const auto table = TKvLangFile::Parse(AData, ASize);
    if (table) {
        const auto again = TKvLangFile::Parse(table->Serialize());
        if (!again || !(*again == *table))
            std::abort();
    }
    QFile file(LangFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(AData), qint64(ASize));
    file.close();
    TKvLang lang;
    lang.SetTables(TKvLangFile{QStringLiteral("Stránka\r\nZoom"),
                               {{QStringLiteral("en"), QStringLiteral("Stránka=Page")}}});
    // Taken exactly when the parser accepts it.
    if (lang.AppendFile(LangFile()) != table.has_value())
        std::abort();
    for (const QString& code : lang.LanguageCodes()) {
        lang.SetLang(code);
        lang.TranslateText(QStringLiteral("Stránka"));
        lang.TranslateText(QStringLiteral("Zoom"));
        lang.LanguageCode();
    }
    return 0;
}
