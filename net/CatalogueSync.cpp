/*
 * Turns the service's publications answer into entries and writes them into the book and bookcat
 * tables. Parse tries the fast reader and falls back to the general one; both pass each element
 * through Finish, which converts a TRawElement into a TEntry. TWriter then writes entries in timed
 * transaction steps. Its constructor maps ids to rows and prepares the statements, Add inserts or
 * updates one row with its categories, and Finish orders, deletes or queues for removal the rows
 * the run did not write. StillRemovable and RemoveRow act on a queued removal, whose row Finish
 * keeps.
 */
#include "net/CatalogueSync.h"

#include "net/CatalogueJson.h"

#include "net/BookFolder.h"
#include "net/JsonMember.h"
#include "store/DbDateTime.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace {

using namespace TCatalogueJson;

// Maps each element key the answer may carry to its TMember, built once on first call; MemberOf,
// MemberAt and the general reader all derive from it, so a key added here reaches every reader.
const QHash<QString, int>& MemberIndex()
{
    static const QHash<QString, int> index = {
        {QStringLiteral("hiddenForWindowsDesktop"), mHidden},
        {QStringLiteral("id"), mId},
        {QStringLiteral("version"), mVersion},
        {QStringLiteral("format"), mFormat},
        {QStringLiteral("link"), mLink},
        {QStringLiteral("cover"), mCover},
        {QStringLiteral("name"), mName},
        {QStringLiteral("categoryId"), mCategoryId},
        {QStringLiteral("encrypted"), mEncrypted},
        {QStringLiteral("isFree"), mIsFree},
        {QStringLiteral("approved"), mApproved},
        {QStringLiteral("loginRequired"), mLoginRequired},
        {QStringLiteral("accessAllowed"), mAccessAllowed},
        {QStringLiteral("accessAllowedOnDevice"), mAccessAllowedOnDevice},
        {QStringLiteral("fileSize"), mFileSize},
        {QStringLiteral("annotation"), mAnnotation},
        {QStringLiteral("author"), mAuthor},
        {QStringLiteral("publisher"), mPublisher},
        {QStringLiteral("year"), mYear},
        {QStringLiteral("isbnIos"), mIsbnIos},
        {QStringLiteral("lastupdate"), mLastUpdate},
        {QStringLiteral("category"), mCategory},
        {QStringLiteral("demoPublicationId"), mDemoPublicationId},
        {QStringLiteral("price"), mPrice},
        {QStringLiteral("isDemo"), mIsDemo},
        {QStringLiteral("translations"), mTranslations},
        {QStringLiteral("tags"), mTags},
        {QStringLiteral("showInCategories"), mShowInCategories},
    };
    return index;
}

// The stored form of a UTC time, as TDbDateTime::DateTimeToDb writes it ("yyyy-MM-dd
// HH:mm:ss.zzz"), without formatting through QDateTime: for a large catalogue that formatting
// was a good part of the reading. Years outside 1970..9999 take the general way.
QString UtcToDb(qint64 AMsecs)
{
    // The first millisecond of year 10000; from there the year needs five digits, which the
    // four-digit field below cannot hold.
    constexpr qint64 kEnd = 253402300800000; // 10000-01-01
    // A negative time would make the divisions below truncate toward zero and give wrong fields,
    // so times before 1970 and from year 10000 go through QDateTime.
    if (AMsecs < 0 || AMsecs >= kEnd)
        return TDbDateTime::DateTimeToDb(QDateTime::fromMSecsSinceEpoch(AMsecs, Qt::UTC));
    // Whole days since the epoch and the milliseconds into the day; both are non-negative here, so
    // plain division floors them correctly.
    const qint64 days = AMsecs / 86400000;
    qint64 rest = AMsecs % 86400000;
    // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
    const qint64 z = days + 719468;
    // Example: 0 ms gives days 0, z 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, so d 1,
    // m 1 and y 1970, printed as 1970-01-01 00:00:00.000.
    const qint64 era = z / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 d = doy - (153 * mp + 2) / 5 + 1;
    // The computation counts months from March, so mp 10 and 11 are January and February of the
    // next year, which is why y gains one when m <= 2.
    const qint64 m = mp < 10 ? mp + 3 : mp - 9;
    const qint64 y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    const qint64 ms = rest % 1000;
    rest /= 1000;
    const qint64 sec = rest % 60;
    rest /= 60;
    const qint64 min = rest % 60;
    const qint64 hour = rest / 60;
    // 23 characters plus one spare byte; put writes each field right to left with leading zeros,
    // so 5 ms becomes 005.
    char buf[24];
    const auto put = [&buf](int AAt, qint64 AValue, int AWidth) {
        for (int i = AWidth - 1; i >= 0; --i) {
            buf[AAt + i] = char('0' + AValue % 10);
            AValue /= 10;
        }
    };
    put(0, y, 4);
    buf[4] = '-';
    put(5, m, 2);
    buf[7] = '-';
    put(8, d, 2);
    buf[10] = ' ';
    put(11, hour, 2);
    buf[13] = ':';
    put(14, min, 2);
    buf[16] = ':';
    put(17, sec, 2);
    buf[19] = '.';
    put(20, ms, 3);
    return QString::fromLatin1(buf, 23);
}

} // namespace

namespace TCatalogueJson {

// Only the id must be usable; every other member that is missing, null or of a type that does
// not convert takes its empty value.
TElement Finish(const TRawElement& ARaw, const QString& ALangKey, TCatalogueSync::TEntry& AEntry)
{
    namespace M = TJsonMember;
    const TJsonMember::TScalar* values = ARaw.Values;
    // Hidden is tested before the id, so a hidden element is dropped without counting as
    // unidentified, even when its id is missing.
    if (M::BooleanOr(values[mHidden]))
        return TElement::Hidden;
    // An id that Int32 does not give makes the element unidentified; the readers count it, and the
    // writer's Finish then keeps rows it would otherwise delete.
    const std::optional<int> id = M::Int32(values[mId]);
    if (!id)
        return TElement::Unidentified;

    // Every field of AEntry is assigned below, so an entry object reused across elements carries
    // nothing over from the previous one.
    TCatalogueSync::TEntry& e = AEntry;
    e.Id = *id;
    e.Version = M::IntegerOr(values[mVersion]);
    e.Format = M::IntegerOr(values[mFormat]);
    e.Link = M::TextOr(values[mLink]);
    e.Cover = M::TextOr(values[mCover]);
    e.Name = M::TextOr(values[mName]);
    e.CategoryId = M::IntegerOr(values[mCategoryId]);
    e.Encrypted = M::BooleanOr(values[mEncrypted]);
    e.IsFree = M::BooleanOr(values[mIsFree]);
    e.Approved = M::BooleanOr(values[mApproved]);
    e.LoginRequired = M::BooleanOr(values[mLoginRequired]);
    e.AccessAllowed = M::BooleanOr(values[mAccessAllowed]);
    e.AccessAllowedOnDevice = M::BooleanOr(values[mAccessAllowedOnDevice]);
    e.FileSize = M::IntegerOr(values[mFileSize]);
    e.Annotation = M::TextOr(values[mAnnotation]);
    e.Author = M::TextOr(values[mAuthor]);
    e.Publisher = M::TextOr(values[mPublisher]);
    e.Year = M::TextOr(values[mYear]);
    e.IsbnIos = M::TextOr(values[mIsbnIos]);
    // LastUpdate stays a null string unless the member is a number of seconds within plus or minus
    // 1e12; BindEntry binds a null string as SQL NULL.
    e.LastUpdate.clear();
    if (const std::optional<double> seconds = M::Number(values[mLastUpdate]);
        seconds && std::abs(*seconds) <= 1.0e12)
        e.LastUpdate = UtcToDb(static_cast<qint64>(std::floor(*seconds * 1000.0)));
    e.Category = M::TextOr(values[mCategory]);
    e.DemoPublicationId = M::IntegerOr(values[mDemoPublicationId]);
    e.Price = 0;
    // When Integer accepts the number it is assigned in that integer form, otherwise as the
    // double; a missing or non-numeric price stays 0.
    if (const std::optional<double> price = M::Number(values[mPrice])) {
        if (const std::optional<qint64> whole = M::Integer(M::TScalar::OfNumber(*price)))
            e.Price = *whole;
        else
            e.Price = *price;
    }
    e.IsDemo = M::BooleanOr(values[mIsDemo]);

    // Translations: a member for the language key replaces the texts it carries.
    e.Lang.clear();
    // Each translated text replaces the base one only when it is text, otherwise the base text
    // read above stays; Lang names the language only when translations held an object for it.
    if (ARaw.HasTranslation) {
        e.Cover = M::TextOr(ARaw.TrCover, e.Cover);
        e.Name = M::TextOr(ARaw.TrName, e.Name);
        e.Annotation = M::TextOr(ARaw.TrAnnotation, e.Annotation);
        e.Lang = ALangKey;
    }

    // Tags are joined with a leading space and a space after each: ["a", 5, "b"] gives " a b "
    // (non-text items dropped), and no tags give a single space.
    e.Tags = QStringLiteral(" ");
    for (const M::TScalar& t : ARaw.Tags) {
        if (const std::optional<QString> tag = M::Text(t)) {
            e.Tags += *tag;
            e.Tags += QLatin1Char(' ');
        }
    }
    // Keeps only the items Int32 accepts, in the answer's order, duplicates included.
    e.Categories.clear();
    for (const M::TScalar& c : ARaw.Categories)
        if (const std::optional<int> idcat = M::Int32(c))
            e.Categories.append(*idcat);
    return TElement::Stored;
}

int MemberOf(std::string_view AKey)
{
    // Keys are ASCII: compared as bytes, among the names of the same length.
    struct TName
    {
        std::string_view Name;
        int Member;
    };
    // Built once: the names are grouped by byte length, so a lookup compares only the names as
    // long as the key.
    static const std::vector<std::vector<TName>> byLength = [] {
        std::vector<std::vector<TName>> table;
        // Static so that the bytes the string_views point at outlive this lambda; a local list
        // would leave the table pointing at freed memory.
        static QList<QByteArray> keys;
        for (auto it = MemberIndex().constBegin(); it != MemberIndex().constEnd(); ++it)
            keys.append(it.key().toLatin1());
        for (const QByteArray& key : std::as_const(keys)) {
            const size_t length = size_t(key.size());
            if (table.size() <= length)
                table.resize(length + 1);
            table[length].push_back({std::string_view(key.constData(), length),
                                     MemberIndex().value(QString::fromLatin1(key))});
        }
        return table;
    }();
    // A key longer than every name cannot match, and this keeps the index inside the table.
    if (AKey.size() >= byLength.size())
        return -1;
    for (const TName& name : byLength[AKey.size()])
        if (name.Name == AKey)
            return name.Member;
    return -1;
}

int MemberAt(const char* ARaw)
{
    struct TName
    {
        QByteArray Name;
        int Member;
    };
    // Names grouped by first byte; the & 127 only keeps the index in range, since every name is
    // ASCII.
    static const std::vector<std::vector<TName>> byFirst = [] {
        std::vector<std::vector<TName>> table(128);
        for (auto it = MemberIndex().constBegin(); it != MemberIndex().constEnd(); ++it) {
            const QByteArray name = it.key().toLatin1();
            table[uchar(name.at(0)) & 127].push_back({name, it.value()});
        }
        return table;
    }();
    // A byte of 128 or above cannot start an ASCII name.
    const uchar first = uchar(ARaw[0]);
    if (first >= 128)
        return -1;
    // A name matches only when a quote follows it: for the key bytes idcat" the name id passes
    // memcmp, but the next byte is c, so no member is found.
    for (const TName& name : byFirst[first])
        if (std::memcmp(ARaw, name.Name.constData(), size_t(name.Name.size())) == 0 &&
            ARaw[name.Name.size()] == '"')
            return name.Member;
    return -1;
}

} // namespace TCatalogueJson

namespace {

using TCatalogueJson::TElement;

// The general reader's gathering of one element into a TRawElement, so that Finish converts it
// just as it converts what the fast reader gathers.
TElement ParseElement(const QJsonObject& AObject, const QString& ALangKey,
                      TCatalogueSync::TEntry& AEntry)
{
    const QHash<QString, int>& index = MemberIndex();
    TCatalogueJson::TRawElement raw;
    for (auto it = AObject.constBegin(); it != AObject.constEnd(); ++it) {
        // Keys outside the index are ignored; translations, tags and showInCategories also land in
        // Values, where Finish never reads them.
        const auto found = index.constFind(it.key());
        if (found != index.constEnd())
            raw.Values[*found] = TJsonMember::TScalar::Of(it.value());
    }
    // A missing or non-object translations member, or no object for the language, leaves
    // HasTranslation false.
    const QJsonValue tr = AObject.value(QLatin1String("translations")).toObject().value(ALangKey);
    if (tr.isObject()) {
        const QJsonObject t = tr.toObject();
        raw.HasTranslation = true;
        raw.TrCover = TJsonMember::TScalar::Of(t.value(QLatin1String("cover")));
        raw.TrName = TJsonMember::TScalar::Of(t.value(QLatin1String("name")));
        raw.TrAnnotation = TJsonMember::TScalar::Of(t.value(QLatin1String("annotation")));
    }
    // A tags or showInCategories member that is not an array gives an empty list.
    for (const QJsonValue& t : AObject.value(QLatin1String("tags")).toArray())
        raw.Tags.append(TJsonMember::TScalar::Of(t));
    for (const QJsonValue& c : AObject.value(QLatin1String("showInCategories")).toArray())
        raw.Categories.append(TJsonMember::TScalar::Of(c));
    return TCatalogueJson::Finish(raw, ALangKey, AEntry);
}

// The columns the job writes, in the order the statements bind them.
const char* const kColumns[] = {"version",
                                "dcover",
                                "format",
                                "link",
                                "cover",
                                "name",
                                "categoryid",
                                "encrypted",
                                "isfree",
                                "approved",
                                "loginrequired",
                                "accessallowed",
                                "accessallowedondevice",
                                "fileSize",
                                "annotation",
                                "author",
                                "publisher",
                                "year",
                                "isbnIos",
                                "lastupdate",
                                "category",
                                "demoPublicationId",
                                "price",
                                "isDemo",
                                "bookOrder",
                                "lang",
                                "tags"};
// 27 columns: places 1 to 27 follow this order, lang is place 26, and place 28 holds the rowid for
// an update or the id for an insert.
constexpr int kColumnCount = sizeof(kColumns) / sizeof(kColumns[0]);

// Binds places 1 to kColumnCount in kColumns order; the version and cover mark come from the
// caller rather than from E, and the caller binds place kColumnCount + 1.
void BindEntry(TSqlStmt& AStmt, const TCatalogueSync::TEntry& E, qint64 AVersion, int ADCover,
               int AOrder)
{
    int i = 1;
    AStmt.Bind(i++, AVersion);
    AStmt.Bind(i++, ADCover);
    AStmt.Bind(i++, E.Format);
    AStmt.Bind(i++, E.Link);
    AStmt.Bind(i++, E.Cover);
    AStmt.Bind(i++, E.Name);
    AStmt.Bind(i++, E.CategoryId);
    AStmt.Bind(i++, E.Encrypted ? 1 : 0);
    AStmt.Bind(i++, E.IsFree ? 1 : 0);
    AStmt.Bind(i++, E.Approved ? 1 : 0);
    AStmt.Bind(i++, E.LoginRequired ? 1 : 0);
    AStmt.Bind(i++, E.AccessAllowed ? 1 : 0);
    AStmt.Bind(i++, E.AccessAllowedOnDevice ? 1 : 0);
    AStmt.Bind(i++, E.FileSize);
    AStmt.Bind(i++, E.Annotation);
    AStmt.Bind(i++, E.Author);
    AStmt.Bind(i++, E.Publisher);
    AStmt.Bind(i++, E.Year);
    AStmt.Bind(i++, E.IsbnIos);
    AStmt.Bind(i++, E.LastUpdate.isNull() ? QVariant() : QVariant(E.LastUpdate));
    AStmt.Bind(i++, E.Category);
    AStmt.Bind(i++, E.DemoPublicationId);
    AStmt.Bind(i++, E.Price);
    AStmt.Bind(i++, E.IsDemo ? 1 : 0);
    AStmt.Bind(i++, AOrder);
    AStmt.Bind(i++, E.Lang);
    AStmt.Bind(i++, E.Tags);
}

} // namespace

// No separator is added, so the covers path is expected to end with one: a path ending in / and id
// 7 give a path ending in /7.png.
QString TCatalogueSync::CoverFile(const QString& ACoversPath, int AId)
{
    return ACoversPath + QString::number(AId) + QStringLiteral(".png");
}

QString TCatalogueSync::BookFolder(const QString& ABooksPath, int AId)
{
    return TBookFolder::Path(ABooksPath, AId);
}

// Keeps the same head rules as the fast reader: IsObject only with a text status, ErrorDescription
// only when it is text, and elements read only when status is ok and data is an array.
void TCatalogueJson::ReadGeneral(const QByteArray& ABody, const QString& ALangKey,
                                 TCatalogueSync::TParsed& AResult, const TEach& AEach)
{
    TCatalogueSync::TParsed& result = AResult;
    result = TCatalogueSync::TParsed();
    const QJsonDocument doc = QJsonDocument::fromJson(ABody);
    if (!doc.isObject())
        return;
    const QJsonObject root = doc.object();
    const QJsonValue status = root.value(QLatin1String("status"));
    if (!status.isString())
        return;
    result.IsObject = true;
    result.Status = status.toString();
    const QJsonValue description = root.value(QLatin1String("error-description"));
    if (description.isString())
        result.ErrorDescription = description.toString();
    if (result.Status != QLatin1String("ok"))
        return;
    const QJsonValue data = root.value(QLatin1String("data"));
    if (!data.isArray())
        return;
    result.DataIsArray = true;
    const QJsonArray array = data.toArray();
    TCatalogueSync::TEntry entry;
    // A non-object element counts as unidentified, like one without a usable id; hidden elements
    // are neither passed on nor counted.
    for (const QJsonValue& element : array) {
        const TElement kind = element.isObject() ? ParseElement(element.toObject(), ALangKey, entry)
                                                 : TElement::Unidentified;
        if (kind == TElement::Stored) {
            // The entry is moved out and replaced by a fresh one before the next element.
            AEach(std::move(entry));
            entry = TCatalogueSync::TEntry();
        } else if (kind == TElement::Unidentified) {
            ++result.Skipped;
            result.UnidentifiedSkipped = true;
        }
    }
}

TCatalogueSync::TParsed TCatalogueSync::Parse(const QByteArray& ABody, const QString& ALangKey,
                                              const TEach& AEach)
{
    TParsed result;
    // ReadFast returns false only before it has passed any entry to AEach, so the general reader
    // never delivers an entry twice; each reader resets the result itself.
    if (!TCatalogueJson::ReadFast(ABody, ALangKey, result, AEach))
        TCatalogueJson::ReadGeneral(ABody, ALangKey, result, AEach);
    return result;
}

// Collects every entry into Entries for callers that want them all at once, such as Store.
TCatalogueSync::TParsed TCatalogueSync::Parse(const QByteArray& ABody, const QString& ALangKey)
{
    std::vector<TEntry> entries;
    TParsed result = Parse(ABody, ALangKey,
                           [&entries](TEntry&& AEntry) { entries.push_back(std::move(AEntry)); });
    result.Entries = std::move(entries);
    return result;
}

namespace {

// The log is copied into the file between steps once it holds this many pages (16 MB).
constexpr int kCheckpointFrames = 4096;

} // namespace

// The state of one writing run, held behind TWriter's pointer.
struct TCatalogueSync::TWriter::TState
{
    TSqlDb& Db;
    QString CoversPath;
    QString BooksPath;
    int StepMs;
    int AutoCheckpoint = 0; // the connection's own setting, restored at the end

    // The first row of an id is the one a lookup finds, as the table's own order gives them.
    QHash<int, qint64> RowOf;
    // Rows written in this run, by rowid; Finish treats every other row as unlisted.
    QSet<qint64> Written;
    // Ids written in this run; IDList receives each id once, in the order first seen.
    QSet<int> Listed;
    // The bookOrder for the next entry, counting from 1 in answer order; a repeated id ends up
    // with the later order.
    int Order = 1;
    TStored Stored;

    // The open transaction: opened by the first Add after a commit, committed when a step runs
    // past StepMs, by EndStep or by Finish.
    std::optional<TSqlTransaction> Step;
    QElapsedTimer StepTimer;
    TSqlStmt Update;
    TSqlStmt Insert;
    TSqlStmt CatDelete;
    TSqlStmt CatInsert;

    explicit TState(TSqlDb& ADb) : Db(ADb) {}

    // Between steps: the writes that queued behind the step go before the next one (a waiting
    // connection hears of the commit, but on a busy machine it may run only after the writer
    // has begun its next step; bounded, as it may be queued behind another writer). Then the
    // log is copied, if long, while no step holds the lock: the connection's automatic copy
    // ran inside the commit, before anyone waiting was told, and after every step once the
    // log had grown past its thousand pages.
    void BetweenSteps()
    {
        TSqlDb::LetWaitersIn(50);
        if (Db.LogFrames() >= kCheckpointFrames)
            Db.Checkpoint();
    }
};

TCatalogueSync::TWriter::TWriter(TSqlDb& ADb, const QString& ACoversPath, const QString& ABooksPath,
                                 int AStepMs)
    : F(std::make_unique<TState>(ADb))
{
    F->CoversPath = ACoversPath;
    F->BooksPath = ABooksPath;
    F->StepMs = AStepMs;
    {
        // Reads the table once, keeping the lowest rowid of each id; later rows with the same id
        // are never written by Add and are left to Finish.
        TSqlStmt scan = ADb.Prepare(QStringLiteral("SELECT rowid, id FROM book ORDER BY rowid"));
        while (scan.Step()) {
            const int id = scan.Int(1);
            if (!F->RowOf.contains(id))
                F->RowOf.insert(id, scan.Int64(0));
        }
    }

    // A row's version and cover mark follow from what the row holds when the step writes it,
    // not from an earlier reading: between steps other writers (a cover fetched, a download
    // finished) may have changed it.
    QString set;
    QString names;
    QString marks;
    // Builds the UPDATE's SET list and the INSERT's column and placeholder lists from kColumns,
    // with numbered places so that one value can serve twice.
    for (int i = 0; i < kColumnCount; ++i) {
        const QString col = QLatin1String(kColumns[i]);
        // The version only grows: listed 4 over stored 3 gives 4, while listed 2 leaves 3.
        if (col == QLatin1String("version"))
            set += QStringLiteral("version = CASE WHEN ?1 > ifnull(version, 0) THEN ?1 "
                                  "ELSE ifnull(version, 0) END");
        else if (col == QLatin1String("dcover"))
            set += QStringLiteral(", dcover = CASE WHEN ?1 > ifnull(version, 0) OR (?%1 <> '' "
                                  "AND ifnull(lang, '') <> ?%1) THEN 0 ELSE ifnull(dcover, 0) END")
                       .arg(kColumnCount - 1); // lang's place
        else
            set += QStringLiteral(", %1 = ?%2").arg(col).arg(i + 1);
        names += QStringLiteral(", ") + col;
        marks += QStringLiteral(", ?%1").arg(i + 1);
    }
    // Place 28 is the row's rowid.
    F->Update = ADb.Prepare(QStringLiteral("UPDATE book SET ") + set +
                            QStringLiteral(" WHERE rowid = ?%1").arg(kColumnCount + 1));
    // A new row gets dversion 0, its cover mark from place 2 and its id from place 28.
    F->Insert = ADb.Prepare(QStringLiteral("INSERT INTO book (") + names.mid(2) +
                            QStringLiteral(", dversion, id) VALUES (") + marks.mid(2) +
                            QStringLiteral(", 0, ?%1)").arg(kColumnCount + 1));
    F->CatDelete = ADb.Prepare(QStringLiteral("DELETE FROM bookcat WHERE idbook = ?"));
    F->CatInsert = ADb.Prepare(QStringLiteral("INSERT INTO bookcat (idbook, idcat) VALUES (?, ?)"));
    // Turns the connection's automatic log copy off for the writer's life; BetweenSteps copies
    // instead, and the destructor restores the saved value.
    F->AutoCheckpoint = ADb.AutoCheckpoint();
    ADb.SetAutoCheckpoint(0);
}

TCatalogueSync::TWriter::~TWriter()
{
    // The setting is restored only while the connection is still open.
    if (F->Db.IsOpen())
        F->Db.SetAutoCheckpoint(F->AutoCheckpoint);
}

void TCatalogueSync::TWriter::EndStep()
{
    TState& f = *F;
    // Without an open step this does nothing; otherwise it commits, lets waiters in and copies the
    // log if it is long.
    if (!f.Step)
        return;
    f.Step->Commit();
    f.Step.reset();
    f.BetweenSteps();
}

void TCatalogueSync::TWriter::Add(const TEntry& E)
{
    TState& f = *F;
    if (!f.Step) {
        f.Step.emplace(f.Db);
        f.StepTimer.start();
    }
    // An id already mapped, by the constructor or an earlier Add, updates that row; a new id
    // inserts one and is mapped to it.
    const auto found = f.RowOf.constFind(E.Id);
    const bool exists = found != f.RowOf.constEnd();
    TSqlStmt& stmt = exists ? f.Update : f.Insert;
    stmt.Reset();
    // A new row takes the listed version and no cover yet.
    BindEntry(stmt, E, std::max<qint64>(E.Version, 0), 0, f.Order);
    stmt.Bind(kColumnCount + 1, exists ? QVariant(*found) : QVariant(E.Id));
    stmt.Run();
    // LastInsertRowId is read right after the insert, before any other statement runs on the
    // connection.
    const qint64 rowId = exists ? *found : f.Db.LastInsertRowId();
    if (!exists)
        f.RowOf.insert(E.Id, rowId);
    f.Written.insert(rowId);

    // The id's categories are replaced wholesale, so an empty list leaves the book with none.
    f.CatDelete.Reset();
    f.CatDelete.Bind(1, E.Id).Run();
    for (int idcat : E.Categories) {
        f.CatInsert.Reset();
        f.CatInsert.BindAll({E.Id, idcat}).Run();
    }
    if (!f.Listed.contains(E.Id))
        f.Stored.IDList.append(E.Id);
    f.Listed.insert(E.Id);
    ++f.Order;

    // The timer is checked after the entry, so each step holds at least one entry and may run past
    // StepMs by one entry's work.
    if (f.StepTimer.elapsed() >= f.StepMs) {
        f.Step->Commit();
        f.Step.reset();
        f.BetweenSteps();
    }
}

TCatalogueSync::TStored TCatalogueSync::TWriter::Finish(bool AUnidentifiedSkipped)
{
    TState& f = *F;
    // The last step is committed without BetweenSteps, because the removal steps below call it
    // after each of their commits.
    if (f.Step) {
        f.Step->Commit();
        f.Step.reset();
    }

    // Rows not written in this run sort after the listed ones; the unlisted, never downloaded
    // ones go, unless a skipped element may have been theirs. Found by a read, then each one
    // decided again inside the step that changes it, from what it holds then.
    std::vector<qint64> unwritten;
    {
        // Read outside any step; each row is checked again below, since another writer may change
        // or delete it before its step.
        TSqlStmt scan = f.Db.Prepare(QStringLiteral("SELECT rowid FROM book"));
        while (scan.Step())
            if (!f.Written.contains(scan.Int64(0)))
                unwritten.push_back(scan.Int64(0));
    }
    // Every unlisted row gets the same order, at least UnlistedOrder and after every listed row.
    const int unlistedOrder = std::max(UnlistedOrder, f.Order);
    QStringList coversToDelete;
    TSqlStmt current = f.Db.Prepare(QStringLiteral(
        "SELECT id, ifnull(dversion, 0), approved, isfree FROM book WHERE rowid = ?"));
    TSqlStmt unlisted =
        f.Db.Prepare(QStringLiteral("UPDATE book SET bookOrder = ? WHERE rowid = ?"));
    TSqlStmt rowDelete = f.Db.Prepare(QStringLiteral("DELETE FROM book WHERE rowid = ?"));
    for (size_t i = 0; i < unwritten.size();) {
        TSqlTransaction step(f.Db);
        QElapsedTimer timer;
        timer.start();
        // Each step takes rows until StepMs has elapsed, then commits and calls BetweenSteps.
        for (; i < unwritten.size() && timer.elapsed() < f.StepMs; ++i) {
            const qint64 rowId = unwritten[i];
            current.Reset();
            current.Bind(1, rowId);
            if (!current.Step())
                continue; // gone meanwhile
            const int id = current.Int(0);
            const bool downloaded = current.Int64(1) != 0;
            const bool approved = current.Int64(2) != 0;
            const bool isFree = current.Int64(3) != 0;
            current.Reset();
            // A row stays when its id was listed (a later row of a written id), when it was
            // downloaded, or when any element was skipped as unidentified, since that element
            // might have been this book.
            const bool stays = f.Listed.contains(id) || downloaded || AUnidentifiedSkipped;
            // A row that would go, is not both approved and free, and still has its book folder is
            // not deleted here: it goes into Removals, keeps its row and gets the unlisted order.
            if (!stays && !(approved && isFree) && QFileInfo(BookFolder(f.BooksPath, id)).isDir()) {
                f.Stored.Removals.append({rowId, id, approved});
            } else if (!stays) {
                f.CatDelete.Reset();
                f.CatDelete.Bind(1, id).Run();
                rowDelete.Reset();
                rowDelete.Bind(1, rowId).Run();
                ++f.Stored.Deleted;
                // Only an unapproved book's cover file is queued for deletion.
                if (!approved)
                    coversToDelete.append(CoverFile(f.CoversPath, id));
                continue;
            }
            unlisted.Reset();
            unlisted.BindAll({unlistedOrder, rowId}).Run();
        }
        step.Commit();
        f.BetweenSteps();
    }

    // Covers are removed after all steps, outside any transaction; only files that existed and
    // were removed are reported.
    for (const QString& file : coversToDelete)
        if (QFileInfo::exists(file) && QFile::remove(file))
            f.Stored.DeletedCovers.append(file);
    return f.Stored;
}

TCatalogueSync::TStored TCatalogueSync::Store(TSqlDb& ADb, const TParsed& AParsed,
                                              const QString& ACoversPath, const QString& ABooksPath)
{
    // Writes a whole parsed answer at once; the writer's destructor restores the automatic
    // checkpoint setting on return.
    TWriter writer(ADb, ACoversPath, ABooksPath);
    for (const TEntry& e : AParsed.Entries)
        writer.Add(e);
    return writer.Finish(AParsed.UnidentifiedSkipped);
}

bool TCatalogueSync::StillRemovable(TSqlDb& ADb, const TRemoval& ARemoval)
{
    // True only while the row still exists with the same id and has not been downloaded; a row
    // that was deleted or that now holds another id gives an invalid value, so false.
    const QVariant dversion = ADb.Scalar(
        QStringLiteral("SELECT ifnull(dversion, 0) FROM book WHERE rowid = ? AND id = ?"),
        {ARemoval.RowId, ARemoval.Id});
    return dversion.isValid() && dversion.toLongLong() == 0;
}

void TCatalogueSync::RemoveRow(TSqlDb& ADb, const TRemoval& ARemoval)
{
    // Deletes the id's categories and the row in one transaction, making no check of its own.
    TSqlTransaction tx(ADb);
    ADb.Prepare(QStringLiteral("DELETE FROM bookcat WHERE idbook = ?")).Bind(1, ARemoval.Id).Run();
    ADb.Prepare(QStringLiteral("DELETE FROM book WHERE rowid = ?")).Bind(1, ARemoval.RowId).Run();
    tx.Commit();
}
