/*
 * Loads one `book` row into a TBookMetaData and, through the row's demopublicationid, a chain of
 * demo records, each owned by the record before it. Load runs the select, and LoadFromRow takes a
 * row the caller has already read. Both hand the row to Fill, which maps column names through
 * Columns, and then call LoadDemo, which passes the list of ids already loaded down the recursion.
 * WriteMarker updates one column and then re-reads the whole record. Every query goes through
 * Database, which throws when dmMain is null.
 */
#include "store/BookMetaData.h"

#include "store/DbDateTime.h"
#include "store/DmMain.h"
#include "store/SqlDb.h"

#include <QHash>

namespace {

const QString kSelectBook = QStringLiteral("select * from book where id = :id");

enum class TCol
{
    Version,
    DVersion,
    Link,
    Cover,
    Name,
    Format,
    DCover,
    CategoryId,
    Encrypted,
    IsFree,
    Tags,
    Approved,
    LoginRequired,
    AccessAllowed,
    AccessAllowedOnDevice,
    FileSize,
    BookOrder,
    Annotation,
    Author,
    Publisher,
    Year,
    Isbn,
    LastUpdate,
    Category,
    DemoPublicationId,
    Price,
    IsDemo
};

// Keys are lower case because Fill lowers each column name before the lookup, so the match ignores
// case. Columns that are not in the map are skipped. The map is built once, on the first call.
const QHash<QString, TCol>& Columns()
{
    static const QHash<QString, TCol> map = {
        {QStringLiteral("version"), TCol::Version},
        {QStringLiteral("dversion"), TCol::DVersion},
        {QStringLiteral("link"), TCol::Link},
        {QStringLiteral("cover"), TCol::Cover},
        {QStringLiteral("name"), TCol::Name},
        {QStringLiteral("format"), TCol::Format},
        {QStringLiteral("dcover"), TCol::DCover},
        {QStringLiteral("categoryid"), TCol::CategoryId},
        {QStringLiteral("encrypted"), TCol::Encrypted},
        {QStringLiteral("isfree"), TCol::IsFree},
        {QStringLiteral("tags"), TCol::Tags},
        {QStringLiteral("approved"), TCol::Approved},
        {QStringLiteral("loginrequired"), TCol::LoginRequired},
        {QStringLiteral("accessallowed"), TCol::AccessAllowed},
        {QStringLiteral("accessallowedondevice"), TCol::AccessAllowedOnDevice},
        {QStringLiteral("filesize"), TCol::FileSize},
        {QStringLiteral("bookorder"), TCol::BookOrder},
        {QStringLiteral("annotation"), TCol::Annotation},
        {QStringLiteral("author"), TCol::Author},
        {QStringLiteral("publisher"), TCol::Publisher},
        {QStringLiteral("year"), TCol::Year},
        {QStringLiteral("isbnios"), TCol::Isbn},
        {QStringLiteral("lastupdate"), TCol::LastUpdate},
        {QStringLiteral("category"), TCol::Category},
        {QStringLiteral("demopublicationid"), TCol::DemoPublicationId},
        {QStringLiteral("price"), TCol::Price},
        {QStringLiteral("isdemo"), TCol::IsDemo},
    };
    return map;
}

// Throws TSqlError when dmMain is null. In Load this happens after the demo has been reset and
// FBookId set, so the old fields stay but the demo is already gone.
TSqlDb& Database()
{
    if (!dmMain)
        throw TSqlError(QStringLiteral("database is closed"));
    return dmMain->ThreadDb();
}

} // namespace

TBookMetaData::TBookMetaData(int ABookId)
{
    if (ABookId != 0)
        LoadBookMetaData(ABookId);
}

TBookMetaData::~TBookMetaData() = default;

// Each top-level load starts with an empty chain, so following demos begins afresh from this id.
void TBookMetaData::LoadBookMetaData(int ABookId)
{
    QList<int> chain;
    Load(ABookId, chain);
}

// Re-reads by the stored id. If the row has since vanished, the record is cleared but BookId still
// returns the old id, because Clear leaves FBookId alone.
void TBookMetaData::RefreshBookMetaData()
{
    LoadBookMetaData(FBookId);
}

void TBookMetaData::Load(int ABookId, QList<int>& AChain)
{
    FDemoMetaData.reset();
    FBookId = ABookId;
    bool loaded = false;
    {
        // The block ends the statement's lifetime before LoadDemo prepares statements of its own.
        TSqlStmt q = Database().Prepare(kSelectBook);
        q.Bind(":id", ABookId);
        if (q.Step()) {
            Fill(q);
            // An id stored twice is as unknown as a missing one.
            loaded = !q.Step();
        }
    }
    // A missing or duplicated id clears every field except FBookId, and the id never enters the
    // chain, so no demo is followed.
    if (!loaded) {
        Clear();
        return;
    }
    // Worked example: book 5 names demo 7, and 7 names 5. Load(5) makes the chain [5] and loads 7
    // with the chain [5, 7]. The demo id of 7 is 5, which is already in the chain, so record 7
    // gets no demo.
    AChain.append(ABookId);
    LoadDemo(AChain);
}

// The id column is optional in the row; without it FBookId is 0 and the chain starts as {0}. The
// demo is still fetched with a query.
void TBookMetaData::LoadFromRow(const TSqlStmt& ARow)
{
    FDemoMetaData.reset();
    const int idCol = ARow.ColumnIndex(QStringLiteral("id"));
    FBookId = idCol >= 0 ? ARow.Int(idCol) : 0;
    Fill(ARow);
    QList<int> chain{FBookId};
    LoadDemo(chain);
}

// A top record calls this with a chain of 1, and each demo adds one id. So record k loads its demo
// only while k is at most MaxDemoDepth, which gives at most 8 demos below it, 9 records in all.
// The demo is attached only after its load returns, so a throw leaves FDemoMetaData empty. A demo
// whose row is missing is still attached as a cleared record, so a non-null DemoMetaData does not
// prove that the row exists.
void TBookMetaData::LoadDemo(QList<int>& AChain)
{
    if (FDemoPublicationId == 0 || AChain.contains(FDemoPublicationId) ||
        AChain.size() > MaxDemoDepth)
        return;
    auto demo = std::make_unique<TBookMetaData>();
    demo->Load(FDemoPublicationId, AChain);
    FDemoMetaData = std::move(demo);
}

void TBookMetaData::Clear()
{
    FDemoMetaData.reset();
    FVersion = FDVersion = FFormat = FDCover = FCategoryId = FEncrypted = FIsFree = 0;
    FApproved = FLoginRequired = FAccessAllowed = FAccessAllowedOnDevice = 0;
    FFileSize = FBookOrder = FDemoPublicationId = FPrice = 0;
    FLink.clear();
    FCover.clear();
    FName.clear();
    FTags.clear();
    FAnnotation.clear();
    FAuthor.clear();
    FPublisher.clear();
    FYear.clear();
    FIsbn.clear();
    FCategory.clear();
    FLastUpdate = QDateTime();
    FIsDemo = false;
}

// Clearing first means a column the row lacks reads as 0 or empty instead of keeping an earlier
// value. If a name appears twice, the later column wins. isdemo is read as a 64-bit integer and
// counts as true for any non-zero value.
void TBookMetaData::Fill(const TSqlStmt& ARow)
{
    Clear();
    const auto& columns = Columns();
    const int count = ARow.ColumnCount();
    for (int c = 0; c < count; ++c) {
        const auto it = columns.constFind(ARow.ColumnName(c).toLower());
        if (it == columns.constEnd())
            continue;
        switch (*it) {
        case TCol::Version:
            FVersion = ARow.Int(c);
            break;
        case TCol::DVersion:
            FDVersion = ARow.Int(c);
            break;
        case TCol::Link:
            FLink = ARow.Text(c);
            break;
        case TCol::Cover:
            FCover = ARow.Text(c);
            break;
        case TCol::Name:
            FName = ARow.Text(c);
            break;
        case TCol::Format:
            FFormat = ARow.Int(c);
            break;
        case TCol::DCover:
            FDCover = ARow.Int(c);
            break;
        case TCol::CategoryId:
            FCategoryId = ARow.Int(c);
            break;
        case TCol::Encrypted:
            FEncrypted = ARow.Int(c);
            break;
        case TCol::IsFree:
            FIsFree = ARow.Int(c);
            break;
        case TCol::Tags:
            FTags = ARow.Text(c);
            break;
        case TCol::Approved:
            FApproved = ARow.Int(c);
            break;
        case TCol::LoginRequired:
            FLoginRequired = ARow.Int(c);
            break;
        case TCol::AccessAllowed:
            FAccessAllowed = ARow.Int(c);
            break;
        case TCol::AccessAllowedOnDevice:
            FAccessAllowedOnDevice = ARow.Int(c);
            break;
        case TCol::FileSize:
            FFileSize = ARow.Int(c);
            break;
        case TCol::BookOrder:
            FBookOrder = ARow.Int(c);
            break;
        case TCol::Annotation:
            FAnnotation = ARow.Text(c);
            break;
        case TCol::Author:
            FAuthor = ARow.Text(c);
            break;
        case TCol::Publisher:
            FPublisher = ARow.Text(c);
            break;
        case TCol::Year:
            FYear = ARow.Text(c);
            break;
        case TCol::Isbn:
            FIsbn = ARow.Text(c);
            break;
        case TCol::LastUpdate:
            FLastUpdate = TDbDateTime::DateTimeFromDb(ARow.Value(c));
            break;
        case TCol::Category:
            FCategory = ARow.Text(c);
            break;
        case TCol::DemoPublicationId:
            FDemoPublicationId = ARow.Int(c);
            break;
        case TCol::Price:
            FPrice = ARow.Int(c);
            break;
        case TCol::IsDemo:
            FIsDemo = ARow.Int64(c) != 0;
            break;
        }
    }
}

void TBookMetaData::UpdateDVersion(int ADVersion)
{
    WriteMarker("dversion", ADVersion);
}

void TBookMetaData::UpdateDCover(int ADCover)
{
    WriteMarker("dcover", ADCover);
}

// The placeholders are bound by position: AValue to the column and FBookId to the where clause.
// The refresh afterwards reloads every field and the demo chain from the database.
void TBookMetaData::WriteMarker(const char* AColumn, int AValue)
{
    // AColumn is one of two fixed names, never outside input.
    Database()
        .Prepare(QStringLiteral("update book set %1 = ? where id = ?").arg(QLatin1String(AColumn)))
        .BindAll({AValue, FBookId})
        .Run();
    RefreshBookMetaData();
}
