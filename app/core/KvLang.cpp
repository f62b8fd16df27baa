/*
 * Holds every translation table of the process and the parsed table of the selected language, all
 * under one read-write lock so lookups can run from any thread. Start fills the tables from the
 * built-in resource and an optional file, and SetLang then picks the entry with the matching code
 * and parses its text into a hash from source text to translation. ActiveTableChanged is emitted
 * only after the lock is released, so connected slots can call TranslateText without waiting on a
 * write lock held by the same thread.
 */
#include "app/core/KvLang.h"

#include <QFile>
#include <QFileInfo>

TKvLang::TKvLang(QObject* AParent) : QObject(AParent) {}

TKvLang* TKvLang::Active()
{
    // A function-local static is built on the first call, and C++ makes that first construction
    // thread-safe.
    static TKvLang gActive;
    return &gActive;
}

TKvLangFile TKvLang::BuiltInTable()
{
    QFile file(QStringLiteral(":/lang/builtin.lng"));
    if (file.open(QIODevice::ReadOnly)) {
        // A resource that is missing or fails to parse falls through to an empty table, so the
        // program runs untranslated rather than stopping.
        if (auto table = TKvLangFile::Parse(file.readAll()))
            return *table;
    }
    qWarning("The built-in translation table is missing or damaged");
    return {};
}

void TKvLang::Start(const QLocale& ALocale)
{
    SetTables(BuiltInTable());
    const QString fileName = FileName();
    if (!fileName.isEmpty() && QFileInfo::exists(fileName))
        AppendFile(fileName);
    // SetLang runs after AppendFile, so languages from the file are also candidates. When two
    // entries have the same code, the first one wins, and that is a built-in entry.
    SetLang(LocaleLanguage(ALocale));
}

void TKvLang::SetTables(const TKvLangFile& AFile)
{
    bool changed = false;
    {
        QWriteLocker lock(&FLock);
        FSourceTexts = AFile.SourceTexts;
        FEntries = AFile.Entries;
        // The signal is needed only when a table had been active, because controls showing
        // translations must then go back to design texts.
        changed = !FActiveCode.isEmpty();
        FActiveCode.clear();
        FActive.clear();
    }
    if (changed)
        emit ActiveTableChanged();
}

bool TKvLang::AppendFile(const QString& APath)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A real table is some tens of kilobytes; anything huge is not one.
    constexpr qint64 KMaxSize = 16 * 1024 * 1024;
    if (file.size() > KMaxSize)
        return false;
    const auto table = TKvLangFile::Parse(file.readAll());
    if (!table)
        return false;
    QWriteLocker lock(&FLock);
    FSourceTexts = table->SourceTexts;
    // Languages are appended, not merged. No signal is emitted and the active table stays as it
    // was until SetLang is called again.
    FEntries += table->Entries;
    return true;
}

QString TKvLang::Lang() const
{
    QReadLocker lock(&FLock);
    return FLang;
}

void TKvLang::SetLang(const QString& ACode)
{
    {
        QWriteLocker lock(&FLock);
        FLang = ACode;
        // An empty code is stored and then returns without touching the active table, and without
        // emitting the signal.
        if (ACode.isEmpty())
            return;
        auto it = std::find_if(FEntries.cbegin(), FEntries.cend(),
                               [&](const TKvLangEntry& AEntry) { return AEntry.Code == ACode; });
        if (it == FEntries.cend())
            return;
        FActive = ParseTable(it->Table);
        FActiveCode = ACode;
    }
    emit ActiveTableChanged();
}

QString TKvLang::ActiveCode() const
{
    QReadLocker lock(&FLock);
    return FActiveCode;
}

QString TKvLang::SourceTexts() const
{
    QReadLocker lock(&FLock);
    return FSourceTexts;
}

QStringList TKvLang::LanguageCodes() const
{
    QReadLocker lock(&FLock);
    QStringList codes;
    for (const TKvLangEntry& entry : FEntries)
        codes.append(entry.Code);
    return codes;
}

QString TKvLang::TranslateText(const QString& AText) const
{
    // An empty text returns before taking the lock, because it is never a key.
    if (AText.isEmpty())
        return QString();
    QReadLocker lock(&FLock);
    // A missing key returns the source text itself. With the pair Knihovna=Library, "Knihovna"
    // gives "Library" and "Soubor" gives "Soubor".
    return FActive.value(AText, AText);
}

QString TKvLang::LanguageCode() const
{
    const QString lang = Lang();
    static const QStringList KContentLanguages{"en", "cs", "de", "fr"};
    return KContentLanguages.contains(lang) ? lang : QStringLiteral("en");
}

QString TKvLang::LocaleLanguage(const QLocale& ALocale)
{
    const QLocale::Language language = ALocale.language();
    if (language == QLocale::C || language == QLocale::AnyLanguage)
        return QStringLiteral("en");
    const QString code = QLocale::languageToCode(language, QLocale::ISO639Part1);
    // QLocale::languageToCode returns an empty string for a language with no two-letter code, so
    // such locales fall back to "en".
    return code.size() == 2 ? code : QStringLiteral("en");
}

QHash<QString, QString> TKvLang::ParseTable(const QString& ATable)
{
    QHash<QString, QString> table;
    const QStringList lines = ATable.split(QStringLiteral("\r\n"));
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line is skipped when eq is -1 (no '=') or 0 (empty source). The key ends at the first
        // '=', so a translation may itself contain '='.
        if (eq <= 0)
            continue;
        // The first line of a source text wins.
        const QString source = line.left(eq);
        if (!table.contains(source))
            table.insert(source, line.mid(eq + 1));
    }
    return table;
}

QString TranslateText(const QString& AText)
{
    return TKvLang::Active()->TranslateText(AText);
}

QString LanguageCode()
{
    return TKvLang::Active()->LanguageCode();
}
