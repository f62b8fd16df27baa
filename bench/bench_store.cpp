// Figures of the local store on a large catalogue, each against a baseline run here:
// creating the data module against opening the keyed file alone; the library query against a
// plain scan of the same rows; records built from the query's rows against one lookup each.
//   bench_store [rows]   (default 100000)
#include "store/AppConfig.h"
#include "store/BookMetaData.h"
#include "store/DmMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

// Wall time of one call of AWork, in milliseconds converted from nanoseconds.
double Ms(const std::function<void()>& AWork)
{
    QElapsedTimer t;
    t.start();
    AWork();
    return t.nsecsElapsed() / 1e6;
}

// A ratio above 1 means the measured work took longer than its baseline.
void Report(const char* AWhat, double AMs, double ABaselineMs)
{
    std::printf("%-44s %9.1f ms   baseline %9.1f ms   ratio %6.2f\n", AWhat, AMs, ABaselineMs,
                AMs / ABaselineMs);
}

// Writes ARows publications and one category link each in a single transaction. The values vary
// with the id, so every query below has matches.
void Fill(TdmMain& ADm, int ARows)
{
    TSqlDb& db = ADm.Db();
    TSqlTransaction tx(db);
    TSqlStmt ins = db.Prepare(
        "INSERT INTO book (id, version, dversion, link, cover, name, format, dcover, categoryid, "
        "encrypted, isfree, tags, approved, loginrequired, accessallowed, accessallowedondevice, "
        "fileSize, bookOrder, annotation, author, publisher, year, isbnIos, lastupdate, category, "
        "demoPublicationId, price, isDemo, lang) VALUES (?, 1, ?, ?, ?, ?, ?, 0, ?, 0, ?, ?, 1, 0, "
        "?, ?, 1000000, ?, ?, 'Autor', 'Nakladatel', '2020', '978', '2024-01-01 00:00:00.000', "
        "'Kategorie', ?, 100, ?, '')");
    TSqlStmt cat = db.Prepare("INSERT INTO bookcat (idbook, idcat) VALUES (?, ?)");
    // Every row carries the same 600-character annotation, so each row holds a long text column.
    const QString annotation(600, QLatin1Char('a'));
    for (int i = 1; i <= ARows; ++i) {
        const bool demo = i % 5 == 0; // every fourth publication has a demo: the next id
        ins.Reset();
        // For example: format 4 for odd ids and 10 for even ones, category id % 40, and tag id %
        // 100, so the search pattern "%tag42 %" matches ids 42, 142 and so on. Id 4 names id 5 as
        // its demo, and id 5 is marked a demo.
        ins.BindAll({i, i % 7 == 0 ? 1 : 0, QString("https://example.com/books/%1.pdf").arg(i),
                     QString("https://example.com/covers/%1.png").arg(i),
                     QString("Publikace číslo %1").arg(i), i % 2 ? 4 : 10, i % 40, i % 3 == 0,
                     QString(" tag%1 obecny ").arg(i % 100), i % 4 == 0, i % 4 == 0, i, annotation,
                     i % 5 == 4 ? i + 1 : 0, demo ? 1 : 0})
            .Run();
        cat.Reset();
        cat.BindAll({i, i % 40}).Run();
    }
    tx.Commit();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    QTemporaryDir root;
    {
        // The module that fills the file is destroyed here, so the creation timed below opens a
        // file already filled instead of filling it.
        TdmMain dm(root.path());
        Fill(dm, rows);
    }
    std::printf("catalogue of %d rows\n", rows);

    // The file the data module made under the root, opened alone as the baseline for creating the
    // module.
    const QString dbPath = root.path() + "/" + TAppConfig::AppId() + "/db/database.sqlite";
    const double open = Ms([&] {
        TSqlDb db;
        db.Open(dbPath, TAppConfig::DbPassword());
    });
    std::unique_ptr<TdmMain> dm;
    const double create = Ms([&] { dm = std::make_unique<TdmMain>(root.path()); });
    Report("create the data module / open the file", create, open);
    // Code that reaches the data module through dmMain finds the timed one.
    dmMain = dm.get();

    int n = 0;
    // The baseline reads every row of the table in bookOrder and only counts them.
    const double scan = Ms([&] {
        TSqlStmt q = dm->Db().Prepare("select a.* from book a order by a.bookOrder asc");
        while (q.Step())
            ++n;
    });
    int listed = 0;
    // The four calls match the labels printed: first argument 0 for the whole library and 1 for my
    // books, then a search pattern and category 7.
    const double library = Ms([&] { listed = dm->QueryBookIds(0, "", -1).size(); });
    Report("library query, whole library / plain scan", library, scan);
    const double own = Ms([&] { dm->QueryBookIds(1, "", -1); });
    Report("library query, my books / plain scan", own, scan);
    const double search = Ms([&] { dm->QueryBookIds(0, "%tag42 %", -1); });
    Report("library query, search / plain scan", search, scan);
    const double category = Ms([&] { dm->QueryBookIds(0, "", 7); });
    Report("library query, one category / plain scan", category, scan);

    // At most 10,000 records, fewer when the query lists fewer: the default 100,000 rows give
    // 10,000.
    const int records = qMin(10000, listed);
    // The baseline lists the ids once, then builds each record from its id.
    const double byId = Ms([&] {
        const QList<int> ids = dm->QueryBookIds(0, "", -1);
        for (int i = 0; i < records; ++i)
            TBookMetaData r(ids.at(i));
    });
    const double fromRows = Ms([&] {
        TSqlStmt q = dm->QueryBooks(0, "", -1);
        // Stops at the record count or when the query runs out of rows, whichever comes first.
        for (int i = 0; i < records && q.Step(); ++i) {
            TBookMetaData r;
            r.LoadFromRow(q);
        }
    });
    std::printf("%d records\n", records);
    Report("records from the query's rows / by id", fromRows, byId);
    std::printf("(%d rows scanned, %d listed)\n", n, listed);
    return 0;
}
