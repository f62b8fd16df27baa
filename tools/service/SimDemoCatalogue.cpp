/*
 * Builds the demo catalogue in a data folder: fixed categories, the publications from the Entries
 * table with a demo edition for some of them, the generated scale-test publications, and two
 * accounts. Build holds a lock file across processes while it works. It fills the publication list
 * and collects a job for each content file not yet on disk; the jobs run in parallel and must all
 * succeed before the accounts are made. Tokens come from a secret kept in the folder, so repeated
 * runs give the same tokens. Results are read through the header's accessors after Build returns
 * true.
 */
#include "SimDemoCatalogue.h"

#include "SimDemoContent.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentMap>

#include <functional>

namespace {

// Bit flags combined in TEntry::Flags. Each one sets a field of the publication, or decides
// whether a demo, a translation or a large file is made.
enum TFlag : unsigned
{
    Free = 1,
    Login = 2,
    WithDemo = 4,
    Translated = 8,
    NotApproved = 16,
    Hidden = 32,
    Encrypted = 64,
    Large = 128,
    OnlyReader = 256
};

// Category ids of 10 and above are subcategories whose parent is the id divided by ten, so 41
// belongs to 4. EnName is read only when Flags has Translated.
struct TEntry
{
    const char* Name;
    const char* Author;
    int Category;
    int Format;
    unsigned Flags;
    const char* EnName;
};

// Publications 101 onwards, in catalogue order.
const TEntry Entries[] = {
    {"Základy matematické analýzy", "Jan Novák", 11, 4, WithDemo | Translated,
     "Foundations of Mathematical Analysis"},
    {"Lineární algebra pro inženýry", "Petra Svobodová", 11, 4, Free, nullptr},
    {"Pravděpodobnost a statistika", "Karel Dvořák", 11, 5, Login, nullptr},
    {"Diskrétní matematika", "Eva Černá", 11, 4, 0, nullptr},
    {"Klasická mechanika", "Tomáš Procházka", 12, 4, WithDemo, nullptr},
    {"Elektřina a magnetismus", "Lucie Kučerová", 12, 6, 0, nullptr},
    {"Kvantová fyzika v kostce", "Martin Veselý", 12, 10, WithDemo | Translated,
     "Quantum Physics in a Nutshell"},
    {"Optika a vlnění", "Jana Horáková", 12, 4, Free, nullptr},
    {"Buněčná biologie", "Pavel Němec", 13, 4, 0, nullptr},
    {"Botanika pro začátečníky", "Hana Marková", 13, 11, Free, nullptr},
    {"Genetika a evoluce", "Jiří Pokorný", 13, 4, Translated, "Genetics and Evolution"},
    {"Ekologie krajiny", "Veronika Pospíšilová", 13, 4, 0, nullptr},
    {"Dějiny střední Evropy", "Josef Hájek", 21, 4, WithDemo | Translated,
     "History of Central Europe"},
    {"Velká Morava", "Alena Králová", 21, 5, Free, nullptr},
    {"Novověké dějiny", "František Jelínek", 21, 4, 0, nullptr},
    {"Úvod do filozofie", "Marie Růžičková", 22, 4, Login, nullptr},
    {"Etika a společnost", "Petr Beneš", 22, 12, Encrypted, nullptr},
    {"Logika a argumentace", "Zuzana Fialová", 22, 4, NotApproved, nullptr},
    {"Čeština pro cizince", "Ivana Sedláčková", 23, 10, Free | Translated, "Czech for Foreigners"},
    {"Angličtina pro akademiky", "David Doležal", 23, 4, WithDemo, nullptr},
    {"Latina pro mediky", "Michaela Zemanová", 23, 4, 0, nullptr},
    {"Anatomie člověka I", "Lukáš Kolář", 31, 4, WithDemo | Large, nullptr},
    {"Anatomie člověka II", "Lukáš Kolář", 31, 4, 0, nullptr},
    {"Fyziologie", "Kateřina Navrátilová", 31, 5, Login, nullptr},
    {"Základy farmakologie", "Roman Čermák", 32, 4, Translated, "Basics of Pharmacology"},
    {"Klinická farmakologie", "Tereza Urbanová", 32, 4, Hidden, nullptr},
    {"Programování v C++", "Ondřej Vaněk", 41, 4, WithDemo | Translated, "Programming in C++"},
    {"Databázové systémy", "Simona Blažková", 41, 4, Free, nullptr},
    {"Počítačové sítě", "Michal Kříž", 41, 11, 0, nullptr},
    {"Umělá inteligence", "Barbora Kovářová", 41, 4, OnlyReader, nullptr},
    {"Stavební mechanika", "Vojtěch Bartoš", 42, 4, 0, nullptr},
    {"Betonové konstrukce", "Radek Vlček", 42, 6, WithDemo, nullptr},
    {"Mikroekonomie", "Klára Šimková", 5, 4, Free | Translated, "Microeconomics"},
    {"Makroekonomie", "Adam Polák", 5, 4, Login, nullptr},
    {"Finanční účetnictví", "Jitka Musilová", 5, 12, WithDemo, nullptr},
    {"Marketing", "Filip Kopecký", 5, 4, 0, nullptr},
};

// Publishers are picked round-robin by entry index, using n % 4.
const char* const Publishers[] = {"Orvendo", "Univerzitní nakladatelství", "Academia Nova",
                                  "Technické vydavatelství"};

// The token is the SHA-256 of the secret followed by the email, cut to 40 hex digits. The same
// secret and email always give the same token.
QString StableToken(const QByteArray& ASecret, const QString& AEmail)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(ASecret + AEmail.toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(40));
}

} // namespace

bool TSimDemoCatalogue::Build(const QString& ADataDir, int AExtra, QString* AError, bool ARevised)
{
    const QDir root(ADataDir);
    // All generated files go under demo-v4, with covers in its covers folder. mkpath creates both
    // and also succeeds when they already exist.
    const QDir dir(root.filePath("demo-v4"));
    if (!QDir().mkpath(dir.filePath("covers"))) {
        if (AError)
            *AError = "Cannot create " + dir.path();
        return false;
    }
    QLockFile lock(root.filePath(".demo.lock"));
    // A stale time of zero means the lock is never considered stale. A long build in another
    // process is therefore waited for, not taken over.
    lock.setStaleLockTime(0);
    if (!lock.lock()) {
        if (AError)
            *AError = "Cannot lock " + root.path();
        return false;
    }

    // Subcategory ids are the parent id times ten plus an index, which the parent computation
    // below depends on.
    FCategories = {
        {1, "Přírodní vědy", {{11, "Matematika", {}}, {12, "Fyzika", {}}, {13, "Biologie", {}}}},
        {2, "Humanitní vědy", {{21, "Historie", {}}, {22, "Filozofie", {}}, {23, "Jazyky", {}}}},
        {3, "Medicína", {{31, "Anatomie", {}}, {32, "Farmakologie", {}}}},
        {4, "Technika", {{41, "Informatika", {}}, {42, "Stavebnictví", {}}}},
        {5, "Ekonomie", {}},
    };

    QList<std::function<bool()>> jobs;
    FPublications.clear();
    // Demo editions take ids from 901, in the order their full books appear.
    int demoId = 901;
    int n = 0;
    for (const TEntry& e : Entries) {
        // Ids follow table order from 101. Moving an entry renumbers it and every entry after it,
        // including the ids used in the account lists below.
        const int id = 101 + n;
        TSimPublication p;
        p.Id = id;
        // n % 3 / 2 is 1 only when n % 3 is 2, so every third entry starts at version 2. For
        // example, n = 2 gives 1 + 2 / 2 = 2, and n = 4 gives 1 + 1 / 2 = 1.
        p.Version = 1 + n % 3 / 2;
        p.Format = e.Format;
        p.Name = QString::fromUtf8(e.Name);
        p.Author = QString::fromUtf8(e.Author);
        p.Publisher = QString::fromUtf8(Publishers[n % 4]);
        p.CategoryId = e.Category;
        p.Category = SimCategoryName(FCategories, e.Category);
        // Category 12 gives parent 1 and ShowInCategories {1, 12}. Category 5 is top-level and
        // shows only in 5.
        const int parent = e.Category >= 10 ? e.Category / 10 : 0;
        p.ShowInCategories = parent ? QList<int>{parent, e.Category} : QList<int>{e.Category};
        p.IsFree = e.Flags & Free;
        p.LoginRequired = e.Flags & Login;
        p.Approved = !(e.Flags & NotApproved);
        p.HiddenForWindowsDesktop = e.Flags & Hidden;
        p.Encrypted = e.Flags & Encrypted;
        if (e.Flags & OnlyReader)
            p.VisibleTo = {1001};
        // Every fourth entry gives its year as a number and the rest give it as a string, so both
        // JSON forms appear. n = 3 gives the number 2013, and n = 0 gives the string "2010".
        p.Year =
            n % 4 == 3 ? QJsonValue(2010 + n % 14) : QJsonValue(QString::number(2010 + n % 14));
        // For example, n = 2 gives 978-80-7102-214-2.
        p.IsbnIos =
            QStringLiteral("978-80-7%1-%2-%3").arg(100 + n).arg(200 + n * 7 % 800).arg(n % 10);
        p.LastUpdate = 1700000000 + qint64(n) * 86400;
        // A revised build raises the version and moves the update time 400 days later, so the full
        // books appear newer.
        if (ARevised) {
            ++p.Version;
            p.LastUpdate += 400 * 86400;
        }
        // Prices rise by 10 per entry; n = 2 costs 169.
        if (!p.IsFree)
            p.Price = 149 + n * 10;
        p.Annotation =
            QStringLiteral("%1 je %2 pro studenty oboru %3. Kniha vysvětluje základní "
                           "pojmy, uvádí řešené příklady a odkazy na další zdroje.")
                .arg(p.Name,
                     p.IsHtml5() ? "interaktivní webová učebnice" : "učebnice ve formátu PDF",
                     p.Category.toLower());
        p.Tags = {p.Category.toLower(), p.IsHtml5() ? "interaktivní" : "pdf"};
        if (p.IsFree)
            p.Tags << "zdarma";
        p.CoverPath = dir.filePath(QStringLiteral("covers/%1.png").arg(id));
        p.CoverColor = SimCoverColor(id);
        // The translation's cover URL keeps the {base} placeholder as text. Its local file path is
        // stored separately under the same language code.
        if (e.Flags & Translated) {
            p.Translations.insert(
                "EN", QJsonObject{{"name", QString::fromUtf8(e.EnName)},
                                  {"annotation", QStringLiteral("%1: an English edition of the "
                                                                "textbook.")
                                                     .arg(QString::fromUtf8(e.EnName))},
                                  {"cover", QStringLiteral("{base}/covers/%1-en.png").arg(id)}});
            p.TranslatedCoverPaths.insert("EN",
                                          dir.filePath(QStringLiteral("covers/%1-en.png").arg(id)));
        }
        // Revised full books get a -2 suffix, so both editions can sit in the folder at once, for
        // example 103-2 next to 103 with the same extension.
        const QString file = dir.filePath(QStringLiteral("%1%2.%3")
                                              .arg(id)
                                              .arg(ARevised ? "-2" : "")
                                              .arg(p.IsHtml5() ? "zip" : "pdf"));
        p.FilePath = file;
        const int pages = 6 + n % 9;
        const bool large = e.Flags & Large;
        // Copied into locals so that the lambdas below capture plain values by copy.
        const QString name = p.Name, author = p.Author;
        const QString slug = QStringLiteral("kniha-%1").arg(id);
        // A full book has an outline; an excerpt goes without.
        auto makeFile = [=](const QString& AFile, const QString& ATitle, int APages, bool ALarge,
                            bool AOutline, bool ARevisedFile) {
            // An existing file from an earlier run gets no job. An empty function is returned and
            // is not queued.
            if (QFileInfo::exists(AFile))
                return std::function<bool()>();
            // Anything but .zip is written as a PDF. A large book gets 120 pages, 40 of them with
            // noise images, whatever APages is.
            if (!QString(AFile).endsWith(".zip"))
                return std::function<bool()>([=] {
                    return TSimDemoContent::WritePdf(AFile, ATitle, author, ALarge ? 120 : APages,
                                                     ALarge ? 40 : 0, AOutline, ARevisedFile);
                });
            // LIBRARY_ID points each web book at another publication: 102 for 101, and 101 for
            // every other one.
            return std::function<bool()>([=] {
                return TSimDemoContent::WriteHtml5Package(
                    AFile,
                    {{"TITLE", ATitle},
                     {"AUTHOR", author},
                     {"SLUG", slug},
                     {"LIBRARY_ID", QString::number(id == 101 ? 102 : 101)}},
                    nullptr, ARevisedFile);
            });
        };
        // The empty function from makeFile converts to false, so only the files that are actually
        // needed become jobs.
        if (auto job = makeFile(file, name, pages, large, true, ARevised))
            jobs << job;

        if (e.Flags & WithDemo) {
            // The demo starts as a copy of the full book, then drops what must not carry over:
            // price, sign-in, translations and their covers.
            TSimPublication d = p;
            d.Id = demoId++;
            d.Name = p.Name + " (ukázka)";
            d.IsDemo = true;
            // In a revised build the demo goes back to the first-edition version and time, undoing
            // the raise above.
            if (ARevised) {
                --d.Version;
                d.LastUpdate -= 400 * 86400;
            }
            d.IsFree = true;
            d.LoginRequired = false;
            d.Price.reset();
            d.Translations = {};
            d.TranslatedCoverPaths.clear();
            d.Tags = p.Tags + QStringList{"ukázka"};
            d.CoverPath = dir.filePath(QStringLiteral("covers/%1.png").arg(d.Id));
            // The excerpt file has no -2 suffix, so both editions share it. It is made as a
            // three-page first-edition file without an outline.
            d.FilePath =
                dir.filePath(QStringLiteral("%1.%2").arg(d.Id).arg(d.IsHtml5() ? "zip" : "pdf"));
            if (auto job = makeFile(d.FilePath, d.Name, 3, false, false, false))
                jobs << job;
            // The full book points to its demo, and the demo follows it directly in the list.
            p.DemoPublicationId = d.Id;
            FPublications << p << d;
        } else {
            FPublications << p;
        }
        ++n;
    }

    // Reset so that a repeated Build with AExtra 0 drops the generated publications of a previous
    // call.
    FGenerated = {};
    if (AExtra > 0) {
        // All generated publications share this one two-page file.
        const QString shared = dir.filePath("extra.pdf");
        if (!QFileInfo::exists(shared))
            jobs << [shared] {
                return TSimDemoContent::WritePdf(shared, "Generovaná publikace", "eKorvina", 2);
            };
        FGenerated = TSimGeneratedPublications(AExtra, FCategories, dir.path(), shared);
    }

    // Covers are drawn when first asked for; files are needed now for their sizes.
    QList<bool> results = QtConcurrent::blockingMapped(
        jobs, [](const std::function<bool()>& AJob) { return AJob(); });
    // One failing job fails the whole build. Files written by the other jobs stay on disk and are
    // skipped on the next run.
    if (results.contains(false)) {
        if (AError)
            *AError = "Cannot write the demo content in " + dir.path();
        return false;
    }

    // Tokens stay the same across runs, so that a signed-in demo client stays signed in.
    QByteArray secret;
    QFile secretFile(root.filePath("token-secret"));
    if (secretFile.open(QIODevice::ReadOnly))
        secret = secretFile.readAll().trimmed();
    // A missing, unreadable or too short secret is replaced by two random 64-bit numbers in hex.
    // The new secret is saved so later runs reuse it.
    if (secret.size() < 16) {
        secret = QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
                 QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        QSaveFile out(secretFile.fileName());
        if (!out.open(QIODevice::WriteOnly) || out.write(secret) != secret.size() ||
            !out.commit()) {
            if (AError)
                *AError = "Cannot write " + secretFile.fileName();
            return false;
        }
    }
    TSimAccount reader;
    reader.Id = 1001;
    reader.Email = ReaderEmail;
    reader.Password = ReaderPassword;
    reader.Token = StableToken(secret, reader.Email);
    reader.DeviceLimit = 2;
    // The reader gets access to full books only, and skips 121, 131 and 136.
    for (const TSimPublication& p : std::as_const(FPublications))
        if (!p.IsDemo && p.Id < 10000 && p.Id != 121 && p.Id != 131 && p.Id != 136)
            reader.Access << p.Id;
    TSimAccount student;
    student.Id = 1002;
    student.Email = StudentEmail;
    student.Password = StudentPassword;
    student.Token = StableToken(secret, student.Email);
    student.DeviceLimit = 1;
    // The student holds a fixed set of six full books.
    student.Access = {101, 103, 105, 107, 116, 124};
    FAccounts = {reader, student};
    return true;
}
