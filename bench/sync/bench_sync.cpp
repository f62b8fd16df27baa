// Catalogue synchronisation of 10,000, 50,000 and 100,000 publications served by the simulator
// on loopback, against two baselines run in the same process:
//   (a) inserting the same rows into a fresh keyed database, one transaction, one prepared
//       statement;
//   (b) QJsonDocument::fromJson of the same answer and reading every member.
// Prints parse, database and total times and their ratios; and how long the UI thread waited
// at most while the job ran (a timer on the main thread reading the book table).
//
//   bench_sync [count ...]
#include "../../tools/service/ServiceSimulator.h"
#include "app/core/SslTrust.h"
#include "net/CatalogueSync.h"
#include "net/GetBooksThread.h"
#include "net/JobThread.h"
#include "net/RESTClient.h"
#include "net/RESTRequest.h"
#include "net/ServiceApi.h"
#include "store/AppConfig.h"
#include "store/DmMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// The "publications" answer for ACount publications, written out directly (the simulator's
// own catalogue is built for realism, not for 100,000 entries).
QByteArray Catalogue(int ACount)
{
    QByteArray body = R"({"status":"ok","data":[)";
    body.reserve(qsizetype(ACount) * 800);
    for (int id = 1; id <= ACount; ++id) {
        if (id > 1)
            body += ',';
        body +=
            QStringLiteral(
                R"({"hiddenForWindowsDesktop":false,"id":%1,"version":%2,"format":%3,)"
                R"("link":"https://127.0.0.1/download/%1.pdf","cover":"https://127.0.0.1/covers/%1.png",)"
                R"("name":"Publikace číslo %1","categoryId":%4,"encrypted":false,"isFree":%5,)"
                R"("approved":true,"loginRequired":false,"accessAllowed":%5,)"
                R"("accessAllowedOnDevice":%5,"fileSize":%6,)"
                R"("annotation":"Anotace publikace %1, která má několik vět textu.",)"
                R"("author":"Autor %7","publisher":"Nakladatelství %8","year":"%9",)")
                .arg(id)
                .arg(1 + id % 3)
                .arg(id % 2 ? 4 : 10)
                .arg(id % 20)
                .arg(id % 5 == 0 ? "true" : "false")
                .arg(100000 + id)
                .arg(id % 300)
                .arg(id % 40)
                .arg(1990 + id % 30)
                .toUtf8();
        body += QStringLiteral(
                    R"("isbnIos":"978-80-%1","lastupdate":%2,"category":"Kategorie %3",)"
                    R"("demoPublicationId":null,"price":%4,"isDemo":false,"translations":null,)"
                    R"("tags":["tag%5","obor%6"],"showInCategories":[%3]})")
                    .arg(id)
                    .arg(1528000000 + id)
                    .arg(id % 20)
                    .arg(id % 7 ? 199 : 0)
                    .arg(id % 50)
                    .arg(id % 9)
                    .toUtf8();
    }
    body += "]}";
    return body;
}

double Ms(const QElapsedTimer& ATimer)
{
    return ATimer.nsecsElapsed() / 1.0e6;
}

// Baseline (b): parse and read every member of every element.
double ParseBaseline(const QByteArray& ABody, qint64& ATouched)
{
    QElapsedTimer t;
    t.start();
    const QJsonDocument doc = QJsonDocument::fromJson(ABody);
    const QJsonArray data = doc.object().value(QLatin1String("data")).toArray();
    qint64 touched = 0;
    for (const QJsonValue& v : data) {
        const QJsonObject o = v.toObject();
        for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
            const QJsonValue m = it.value();
            touched += it.key().size();
            if (m.isString())
                touched += m.toString().size();
            else if (m.isDouble())
                touched += static_cast<qint64>(m.toDouble()) & 1;
            else if (m.isArray())
                touched += m.toArray().size();
        }
    }
    ATouched = touched;
    return Ms(t);
}

// Baseline (a): the same rows into a fresh keyed database.
double InsertBaseline(const QString& APath, const std::vector<TCatalogueSync::TEntry>& AEntries)
{
    TSqlDb db;
    db.Open(APath, TAppConfig::DbPassword());
    db.Exec(QStringLiteral("PRAGMA cache_size = -65536"));
    TdmMain::SetUpSchema(db);
    QElapsedTimer t;
    t.start();
    TSqlTransaction tx(db);
    TSqlStmt insert = db.Prepare(QStringLiteral(
        "INSERT INTO book (id, version, dversion, link, cover, name, format, dcover, categoryid, "
        "encrypted, isfree, tags, approved, loginrequired, accessallowed, accessallowedondevice, "
        "fileSize, bookOrder, annotation, author, publisher, year, isbnIos, lastupdate, category, "
        "demoPublicationId, price, isDemo, lang) VALUES (?, ?, 0, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    int order = 1;
    for (const auto& e : AEntries) {
        insert.Reset();
        insert.BindAll({e.Id,
                        e.Version,
                        e.Link,
                        e.Cover,
                        e.Name,
                        e.Format,
                        e.CategoryId,
                        e.Encrypted ? 1 : 0,
                        e.IsFree ? 1 : 0,
                        e.Tags,
                        e.Approved ? 1 : 0,
                        e.LoginRequired ? 1 : 0,
                        e.AccessAllowed ? 1 : 0,
                        e.AccessAllowedOnDevice ? 1 : 0,
                        e.FileSize,
                        order++,
                        e.Annotation,
                        e.Author,
                        e.Publisher,
                        e.Year,
                        e.IsbnIos,
                        e.LastUpdate,
                        e.Category,
                        e.DemoPublicationId,
                        e.Price,
                        e.IsDemo ? 1 : 0,
                        e.Lang});
        insert.Run();
    }
    tx.Commit();
    return Ms(t);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (counts.isEmpty())
        counts = {10000, 50000, 100000};

    QTemporaryDir dir;
    TServiceSimulator sim;
    if (!dir.isValid() || !sim.Start()) {
        std::fprintf(stderr, "cannot start the simulator: %s\n", qPrintable(sim.ErrorString()));
        return 1;
    }
    TAppConfig::Set("EKORVINA_API_BASE_URL", sim.ApiBaseUrl());
    TSslTrust::AddCaFile(sim.CaFile());

    std::printf("%8s %9s %9s %9s | %9s %9s %9s | %9s %9s | %7s %7s %7s %7s | %8s %8s\n", "n",
                "fetch", "parse(b)", "insert(a)", "parse", "db first", "db resync", "total1",
                "job wall", "parse/b", "first/a", "resync/a", "total/ab", "ui read", "ui write");
    for (int n : counts) {
        TRESTClient::SetTransferTimeout(5000);
        sim.ClearScripts();
        sim.AddScript(TSimScript::Reply(QStringLiteral("/api/publications"), 200, Catalogue(n)));

        TRESTRequest req(TRESTRequest::TMethod::Get, QStringLiteral("publications"));
        QElapsedTimer t;
        t.start();
        QString error;
        double fetch = -1;
        QByteArray body;
        if (req.Execute(&error)) {
            fetch = Ms(t);
            body = req.Response.Content;
        } else {
            // Parse and database figures do not depend on the transfer.
            std::fprintf(stderr, "fetch of %d failed (%s); measuring on the generated answer\n", n,
                         qPrintable(error));
            body = Catalogue(n);
        }

        qint64 touched = 0;
        const double parseB = ParseBaseline(body, touched);

        t.restart();
        const TCatalogueSync::TParsed parsed = TCatalogueSync::Parse(body, QStringLiteral("CS"));
        const double parse = Ms(t);
        if (static_cast<int>(parsed.Entries.size()) != n) {
            std::fprintf(stderr, "parsed %d of %d\n", int(parsed.Entries.size()), n);
            return 1;
        }

        const QString base = dir.path() + QStringLiteral("/%1").arg(n);
        const double insertA =
            InsertBaseline(base + QStringLiteral("-baseline.db"), parsed.Entries);

        auto dm = std::make_unique<TdmMain>(base);
        dmMain = dm.get();
        t.restart();
        TCatalogueSync::Store(dm->Db(), parsed, dm->CoversPath(), dm->BooksPath());
        const double first = Ms(t);
        t.restart();
        TCatalogueSync::Store(dm->Db(), parsed, dm->CoversPath(), dm->BooksPath());
        const double resync = Ms(t);

        // The whole job on its thread, while the UI thread keeps reading the table.
        // Every tick also writes a user default, as the UI does on a click: writers queue
        // behind the job's transaction.
        double uiMax = 0, uiWriteMax = 0;
        int tick = 0;
        QTimer ui;
        ui.setInterval(10);
        QObject::connect(&ui, &QTimer::timeout, [&]() {
            QElapsedTimer u;
            u.start();
            dm->Db().Scalar(QStringLiteral("SELECT count(*) FROM book WHERE bookOrder < 50"));
            uiMax = std::max(uiMax, Ms(u));
            u.restart();
            dm->SetValueToUserDefaults(QStringLiteral("benchTick"), QString::number(++tick));
            uiWriteMax = std::max(uiWriteMax, Ms(u));
        });
        ui.start();
        t.restart();
        auto* job = new TGetBooksThread;
        job->Start();
        TJobThread::WaitForAll(600000);
        const double wall = Ms(t);
        ui.stop();
        dmMain = nullptr;
        dm.reset();

        const double total = parse + first;
        std::printf("%8d %9.0f %9.0f %9.0f | %9.0f %9.0f %9.0f | %9.0f %9.0f | %7.2f %7.2f %7.2f "
                    "%7.2f | %8.1f %8.1f\n",
                    n, fetch, parseB, insertA, parse, first, resync, total, wall, parse / parseB,
                    first / insertA, resync / insertA, total / (insertA + parseB), uiMax,
                    uiWriteMax);
        std::fflush(stdout);
    }
    std::printf("times in ms; total1 = parse + db first (network excluded); targets: parse/b "
                "<= 1.5, first/a <= 2, resync/a <= 3.5, total/ab <= 3; touched %s\n",
                "members of every element");
    return 0;
}
