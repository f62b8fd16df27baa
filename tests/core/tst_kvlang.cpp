/*
 * Tests the translation layer. TKvLangFile turns a source-text list and per-language tables into
 * bytes and back. TKvLang holds those tables, picks one by language code and translates text by
 * exact key lookup. TKvTranslator keeps registered controls in step with the active table. Most
 * slots build their own TKvLang, while init resets the shared Active() instance before each slot
 * so one slot's language switch does not leak into the next. Slots that call Start first move into
 * an empty temporary working folder, since a Lang.lng found there is read as extra tables.
 */
#include "app/core/KvLang.h"
#include "app/core/KvTranslator.h"

#include "BuildConfig.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The two sentences are joined by a no-break space, so a lookup must contain that exact character;
// the same text with a plain space is a different key and stays untranslated.
const QString KNbspKey = QStringLiteral("Publikaci nelze otevřít.\u00A0Data jsou nekompatibilní "
                                        "nebo poškozená.");

// Two source texts joined by CRLF, an English table with both and a German table with only one, so
// a German lookup of the second text finds nothing. Each table is key=value lines separated by
// CRLF.
TKvLangFile SampleTable()
{
    TKvLangFile file;
    file.SourceTexts = QStringLiteral("Knihovna\r\nVše");
    file.Entries = {{"en", "Knihovna=Library\r\nVše=All"}, {"de", "Knihovna=Bibliothek"}};
    return file;
}

} // namespace

class TestKvLang : public QObject
{
    Q_OBJECT

private slots:
    // controlsFollowTheTable depends on this starting point: the Czech texts it registers are what
    // the controls must show again once the language returns to cs.
    void init()
    {
        TKvLang::Active()->SetTables(TKvLang::BuiltInTable());
        TKvLang::Active()->SetLang("cs");
    }

    // Pins the serialized layout byte for byte in both directions, with a non-ASCII value so the
    // text encoding is covered as well. Comparing the hex forms makes a failure print readable
    // digits for both sides.
    void exactBytes()
    {
        TKvLangFile file;
        file.SourceTexts = "a";
        file.Entries = {{"en", "a=\u00E1"}};
        const QByteArray expected = QByteArray::fromHex("01000000"
                                                        "6100"
                                                        "01000000"
                                                        "02000000"
                                                        "65006e00"
                                                        "03000000"
                                                        "61003d00e100");
        QCOMPARE(file.Serialize().toHex(), expected.toHex());
        // Parse returns std::optional, so the expected file is wrapped; an empty result from a
        // failed parse would not compare equal.
        QCOMPARE(TKvLangFile::Parse(expected), std::optional(file));
    }

    // The rows hold an empty file, a lone surrogate, a character outside the BMP, CRLF and a
    // no-break space in the source texts, plus entries with an empty code, a bare "=" and a
    // doubled "=". Parse must give every string back exactly, so neither direction may split,
    // check or re-encode the text.
    void roundTrip_data()
    {
        QTest::addColumn<TKvLangFile>("file");
        QTest::newRow("empty") << TKvLangFile{};
        QTest::newRow("sample") << SampleTable();
        TKvLangFile odd;
        // QChar(0xD800) is an unpaired surrogate; it has to survive Serialize and Parse unchanged.
        odd.SourceTexts = QString(QChar(0xD800)) + "\U0001F600\r\n\u00A0";
        odd.Entries = {{"", ""}, {"cs", "="}, {"cs", "x==y"}};
        QTest::newRow("odd texts") << odd;
        QTest::newRow("built-in") << TKvLang::BuiltInTable();
    }
    void roundTrip()
    {
        QFETCH(TKvLangFile, file);
        QCOMPARE(TKvLangFile::Parse(file.Serialize()), std::optional(file));
    }

    // Each row breaks the layout in one way: too few bytes for a count, a negative or huge count
    // or length, a length running past the end, an odd trailing byte in the text, a missing
    // language count or table, or plain text instead of the binary form. A count far larger than
    // the bytes left must be rejected, not trusted.
    void damaged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("short count") << QByteArray::fromHex("010000");
        QTest::newRow("negative text length") << QByteArray::fromHex("ffffffff00000000");
        QTest::newRow("text past end") << QByteArray::fromHex("0200000061000000");
        QTest::newRow("odd byte in text") << QByteArray::fromHex("010000006100"
                                                                 "00");
        QTest::newRow("no language count") << QByteArray::fromHex("00000000");
        QTest::newRow("negative language count") << QByteArray::fromHex("00000000ffffffff");
        QTest::newRow("huge language count") << QByteArray::fromHex("00000000ffffff7f");
        QTest::newRow("missing table") << QByteArray::fromHex("000000000100000000000000");
        QTest::newRow("huge table length")
            << QByteArray::fromHex("00000000010000000000000000000080");
        QTest::newRow("text") << QByteArray("Knihovna=Library\r\n");
    }
    void damaged()
    {
        QFETCH(QByteArray, bytes);
        // Any damage yields an empty optional, never a partly filled file.
        QVERIFY(!TKvLangFile::Parse(bytes));
    }

    // Cuts the serialized sample at every length from zero to one byte short, so no field boundary
    // may happen to leave a shorter file that still parses; a failure reports the length n that
    // was accepted.
    void everyTruncationRejected()
    {
        const QByteArray bytes = SampleTable().Serialize();
        for (qsizetype n = 0; n < bytes.size(); ++n)
            QVERIFY2(!TKvLangFile::Parse(bytes.left(n)), qPrintable(QString::number(n)));
        // Bytes after the last entry are not part of the table.
        QCOMPARE(TKvLangFile::Parse(bytes + "junk"), std::optional(SampleTable()));
    }

    // Czech is entry 0 and English entry 1. Equal line counts mean every Czech text has an English
    // line, and the minimum of 111 catches lines dropped from the table.
    void builtInTable()
    {
        const TKvLangFile file = TKvLang::BuiltInTable();
        // Codes are listed in entry order, which is why index 0 is read as Czech and index 1 as
        // English below.
        QCOMPARE(TKvLang::Active()->LanguageCodes(), QStringList({"cs", "en"}));
        const QStringList en = file.Entries[1].Table.split("\r\n");
        const QStringList cs = file.Entries[0].Table.split("\r\n");
        // Every text in both languages; none lost since the table had 111.
        QCOMPARE(en.size(), cs.size());
        QVERIFY(en.size() >= 111);
        // Names that screen readers speak are translated too.
        QVERIFY(en.contains(QString::fromUtf8("Zvětšit=Zoom in")));
        QVERIFY(en.contains(QStringLiteral("%d z %d=%d of %d")));
        QVERIFY(en.contains(KNbspKey + "=The publication cannot be opened. The data are "
                                       "incompatible or damaged."));
        QVERIFY(file.SourceTexts.split("\r\n").contains("lblBookCount"));
        // A private TKvLang set to Czech must give back every English key unchanged, so no Czech
        // table line maps a key to some other text.
        TKvLang lang;
        lang.SetTables(file);
        lang.SetLang("cs");
        for (const QString& line : en) {
            // The key ends at the first '=', so a value that contains '=' stays whole; a line
            // without '=' gives indexOf -1, and left(-1) returns the whole line.
            const QString key = line.left(line.indexOf('='));
            QCOMPARE(lang.TranslateText(key), key);
        }
    }

    // Lookup is exact: another letter case, a trailing space or a plain space in place of the
    // no-break space all miss and return the input unchanged, as does an empty text. Format
    // strings with %d and %% are plain keys and are not expanded. Under cs, and with no language
    // at all ("none"), the source text comes back.
    void translate_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en key") << "en"
                                << "Knihovna"
                                << "Library";
        QTest::newRow("en format") << "en"
                                   << "Stahování... %d%%"
                                   << "Downloading... %d%%";
        QTest::newRow("en other case") << "en"
                                       << "knihovna"
                                       << "knihovna";
        QTest::newRow("en trailing space") << "en"
                                           << "Knihovna "
                                           << "Knihovna ";
        QTest::newRow("en not a key") << "en"
                                      << "Něco jiného"
                                      << "Něco jiného";
        QTest::newRow("en empty") << "en"
                                  << ""
                                  << "";
        QTest::newRow("en no-break space") << "en" << KNbspKey
                                           << "The publication cannot be opened. The data are "
                                              "incompatible or damaged.";
        QTest::newRow("en plain space instead")
            << "en" << QString(KNbspKey).replace(QChar(0xA0), ' ')
            << QString(KNbspKey).replace(QChar(0xA0), ' ');
        // The maker line and its English form both come from the build configuration, so this row
        // follows whatever the build sets.
        QTest::newRow("en maker line") << "en" << QString::fromUtf8(EKORVINA_MAKER_LINE)
                                       << QString::fromUtf8(EKORVINA_MAKER_LINE_EN);
        QTest::newRow("cs key") << "cs"
                                << "Knihovna"
                                << "Knihovna";
        QTest::newRow("none") << ""
                              << "Knihovna"
                              << "Knihovna";
    }
    // A fresh TKvLang per row leaves the shared Active() instance untouched.
    void translate()
    {
        QFETCH(QString, lang);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        TKvLang component;
        component.SetTables(TKvLang::BuiltInTable());
        component.SetLang(lang);
        QCOMPARE(component.TranslateText(text), expected);
    }

    // Columns: Lang is the language taken from the locale, ActiveCode the table in use (empty when
    // none fits), LanguageCode the code reported for it. Traced by row: de_AT and fr_FR keep their
    // own code with no active table, sk_SK has no table and reports en, and C counts as English.
    // Without an active table, Knihovna stays untranslated.
    void locale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("languageCode");
        QTest::addColumn<QString>("library");
        QTest::newRow("English") << "en_GB"
                                 << "en"
                                 << "en"
                                 << "en"
                                 << "Library";
        QTest::newRow("Czech") << "cs_CZ"
                               << "cs"
                               << "cs"
                               << "cs"
                               << "Knihovna";
        QTest::newRow("German") << "de_AT"
                                << "de"
                                << ""
                                << "de"
                                << "Knihovna";
        QTest::newRow("French") << "fr_FR"
                                << "fr"
                                << ""
                                << "fr"
                                << "Knihovna";
        QTest::newRow("Slovak") << "sk_SK"
                                << "sk"
                                << ""
                                << "en"
                                << "Knihovna";
        QTest::newRow("C") << "C"
                           << "en"
                           << "en"
                           << "en"
                           << "Library";
    }
    void locale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, lang);
        QFETCH(QString, active);
        QFETCH(QString, languageCode);
        QFETCH(QString, library);
        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        TKvLang component;
        component.Start(QLocale(locale));
        QCOMPARE(component.Lang(), lang);
        QCOMPARE(component.ActiveCode(), active);
        QCOMPARE(component.LanguageCode(), languageCode);
        QCOMPARE(component.TranslateText("Knihovna"), library);
    }

    // LocaleLanguage reduces a locale to its language part, so cs_CZ gives cs.
    void systemLocale()
    {
        // The tests run with LANG=cs_CZ.UTF-8.
        QCOMPARE(TKvLang::LocaleLanguage(QLocale::system()), QString("cs"));
    }

    // With a Lang.lng that carries its own en, cs and de tables, only German comes from the file;
    // for en_US and cs_CZ the built-in table of that code is used instead of the file's.
    void langFile_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("library");
        QTest::newRow("German from the file") << "de_DE"
                                              << "Bibliothek";
        QTest::newRow("built-in English wins") << "en_US"
                                               << "Library";
        QTest::newRow("built-in Czech wins") << "cs_CZ"
                                             << "Knihovna";
    }
    // German appears twice in the file and its first table repeats the key; the expected
    // Bibliothek means the first line of the first de table wins. LanguageCodes lists the built-in
    // cs and en, then every file entry in file order with duplicates kept, so codes are not
    // merged.
    void langFile()
    {
        QFETCH(QString, locale);
        QFETCH(QString, library);
        TKvLangFile file;
        file.SourceTexts = "Knihovna";
        file.Entries = {{"en", "Knihovna=Books"},
                        {"cs", "Knihovna=Knížky"},
                        {"de", "Knihovna=Bibliothek\r\nKnihovna=Bücherei"},
                        {"de", "Knihovna=Nein"}};
        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        // The file is written after the folder switch, so Start reads it from the working folder.
        QFile out("Lang.lng");
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file.Serialize());
        out.close();
        TKvLang component;
        component.Start(QLocale(locale));
        QCOMPARE(component.TranslateText("Knihovna"), library);
        QCOMPARE(component.SourceTexts(), QString("Knihovna"));
        QCOMPARE(component.LanguageCodes(), QStringList({"cs", "en", "en", "cs", "de", "de"}));
    }

    // A valid file cut three bytes short, 4096 bytes of 0xFF and an empty file.
    void damagedLangFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = SampleTable().Serialize();
        QTest::newRow("truncated") << good.left(good.size() - 3);
        QTest::newRow("garbage") << QByteArray(4096, '\xff');
        QTest::newRow("empty") << QByteArray();
    }
    // An unparsable Lang.lng is dropped as a whole: only the built-in cs and en remain, and
    // English still translates after a switch.
    void damagedLangFile()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        QFile out("Lang.lng");
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        TKvLang component;
        component.Start(QLocale("de_DE"));
        QCOMPARE(component.LanguageCodes(), QStringList({"cs", "en"}));
        component.SetLang("en");
        QCOMPARE(component.TranslateText("Knihovna"), QString("Library"));
    }

    // The spy counts two signals, for en and for de; switching to sk, which has no table, emits
    // nothing. Under de, "Vše" is missing from the German table and comes back unchanged, with no
    // fallback to the English table that was active before.
    void changeLanguage()
    {
        TKvLang component;
        component.SetTables(SampleTable());
        QSignalSpy spy(&component, &TKvLang::ActiveTableChanged);
        component.SetLang("en");
        QCOMPARE(component.TranslateText("Vše"), QString("All"));
        // A code without a table keeps the active one.
        component.SetLang("sk");
        QCOMPARE(component.ActiveCode(), QString("en"));
        QCOMPARE(component.TranslateText("Vše"), QString("All"));
        component.SetLang("de");
        QCOMPARE(component.TranslateText("Vše"), QString("Vše"));
        QCOMPARE(component.TranslateText("Knihovna"), QString("Bibliothek"));
        QCOMPARE(spy.count(), 2);
    }

    // Works through the shared Active() instance, left on Czech by init. Register with a callback
    // passes texts to code instead of setting a control's text; RegisterTree picks up the actions
    // already under form but skips one whose kvNoTranslate property is set; an action created
    // after the tree walk is registered on its own. DesignText keeps returning the Czech original
    // after the switch to English.
    void controlsFollowTheTable()
    {
        QObject form;
        auto* read = new QAction("Číst", &form);
        auto* none = new QAction("Text bez překladu", &form);
        auto* skipped = new QAction("Zavřít", &form);
        skipped->setProperty("kvNoTranslate", true);
        QString tab;
        TKvTranslator::Register(&form, "Moje knihy", [&tab](const QString& AText) { tab = AText; });
        TKvTranslator::RegisterTree(&form);
        auto* later = new QAction(&form);
        TKvTranslator::Register(later, "Smazat");

        TKvLang::Active()->SetLang("en");
        QCOMPARE(read->text(), QString("Read"));
        QCOMPARE(none->text(), QString("Text bez překladu"));
        QCOMPARE(skipped->text(), QString("Zavřít"));
        QCOMPARE(later->text(), QString("Delete"));
        QCOMPARE(tab, QString("My books"));
        QCOMPARE(TKvTranslator::DesignText(read), QString("Číst"));

        // Registering a tree again keeps the design texts.
        TKvTranslator::RegisterTree(&form);
        // Switching back must restore the Czech texts, so the second RegisterTree did not record
        // the English texts then shown as new design texts.
        TKvLang::Active()->SetLang("cs");
        QCOMPARE(read->text(), QString("Číst"));
        QCOMPARE(later->text(), QString("Smazat"));
        QCOMPARE(tab, QString("Moje knihy"));
        // The free TranslateText follows the same active language, here cs.
        QCOMPARE(TranslateText("Knihovna"), QString("Knihovna"));
    }
};

QTEST_MAIN(TestKvLang)
#include "tst_kvlang.moc"
