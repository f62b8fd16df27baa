// The translation component: Czech source texts are the keys, and the table of the user's
// language maps them to that language. One component is active for the whole process
// (Active()); TranslateText and LanguageCode below use it, and controls follow its
// ActiveTableChanged signal (see KvTranslator.h).
#pragma once

#include "app/core/KvLangFile.h"

#include <QHash>
#include <QLocale>
#include <QObject>
#include <QReadWriteLock>
#include <QString>

class TKvLang : public QObject
{
    Q_OBJECT

public:
    explicit TKvLang(QObject* AParent = nullptr);

    // The process-wide component. It exists from first use to the end of the process, so a
    // control may connect to it at any time.
    static TKvLang* Active();

    // Loads the tables at start: the built-in table, then FileName() from the current folder
    // (its languages appended, its source texts replacing the built-in ones; ignored when
    // missing or damaged), then selects the language of ALocale.
    void Start(const QLocale& ALocale = QLocale::system());

    // Replaces every table by AFile. Nothing becomes active.
    void SetTables(const TKvLangFile& AFile);
    // Appends the languages of the table file at APath and takes its source texts. False (and
    // no change) when the file is missing, unreadable or damaged.
    bool AppendFile(const QString& APath);
    static TKvLangFile BuiltInTable();

    QString FileName() const { return FFileName; }
    void SetFileName(const QString& AFileName) { FFileName = AFileName; }

    // The current language code. Setting it activates the first table of that code, "en"
    // included; a code without a table keeps the current active table and only stores the code.
    QString Lang() const;
    void SetLang(const QString& ACode);

    QString ActiveCode() const;
    QString SourceTexts() const;
    QStringList LanguageCodes() const;

    // The translation of AText in the active table, or AText itself. Safe from any thread.
    QString TranslateText(const QString& AText) const;
    // Lang() when it is "en", "cs", "de" or "fr", otherwise "en".
    QString LanguageCode() const;

    // The two-letter ISO 639 code of ALocale's language, "en" when it has none.
    static QString LocaleLanguage(const QLocale& ALocale);

signals:
    void ActiveTableChanged();

private:
    static QHash<QString, QString> ParseTable(const QString& ATable);

    mutable QReadWriteLock FLock;
    QString FFileName = QStringLiteral("Lang.lng");
    QString FLang;
    QString FSourceTexts;
    QList<TKvLangEntry> FEntries;
    QString FActiveCode;
    QHash<QString, QString> FActive;
};

// Translation and content language of the active component.
QString TranslateText(const QString& AText);
QString LanguageCode();
