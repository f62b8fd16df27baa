/*
 * Lists a text search's answer as a two-level tree: publication rows at the top level and their
 * hits beneath them. SetGroups stores the groups and asks FLookup once per group for the title and
 * author, so SetLookup must be called first. Hits may arrive without snippets. The view passes the
 * indexes it shows to TakeWithoutSnippets, which returns the DocIds not yet asked for, and the
 * results come back through SetSnippets, matched by DocId. Covers come from FCover on each paint
 * and are refreshed by CoverChanged. Target turns a row into the book id and the reader position
 * to open at.
 */
#include "ui/TextHitsModel.h"

#include "app/core/KvLang.h"

#include <QRegularExpression>

namespace {

// Translates first and fills in afterwards, so the translated text must keep the %d placeholder.
QString Filled(const char* AText, const QString& AValue)
{
    return TranslateText(QString::fromUtf8(AText)).replace(QStringLiteral("%d"), AValue);
}

} // namespace

TTextHitsModel::TTextHitsModel(QObject* AParent) : QAbstractItemModel(AParent) {}

// The lookup result is stored per row, so a later SetLookup does not change rows already set.
// Clearing FAsked lets hits of a new answer be asked for again, even when their DocIds repeat.
void TTextHitsModel::SetGroups(const QList<TFtGroup>& AGroups, const QString& ATerms)
{
    beginResetModel();
    FGroups.clear();
    FAsked.clear();
    FTerms = ATerms;
    for (const TFtGroup& group : AGroups)
        FGroups.append({group, FLookup ? FLookup(group.BookId) : TBook{}});
    endResetModel();
}

void TTextHitsModel::Clear()
{
    SetGroups({}, QString());
}

// Every row whose group has this BookId is signalled, and only for DecorationRole, so data() calls
// FCover again for the image.
void TTextHitsModel::CoverChanged(int ABookId)
{
    for (int row = 0; row < FGroups.size(); ++row)
        if (FGroups[row].Group.BookId == ABookId) {
            const QModelIndex at = index(row, 0);
            emit dataChanged(at, at, {Qt::DecorationRole});
        }
}

// Only hit rows of this model count; stale indexes whose group or hit row is past the current
// lists are skipped. DocId 0 is never returned because SetSnippets cannot match it. FAsked also
// drops duplicates within AIndexes.
QList<qint64> TTextHitsModel::TakeWithoutSnippets(const QList<QModelIndex>& AIndexes)
{
    QList<qint64> rows;
    for (const QModelIndex& at : AIndexes) {
        if (!at.isValid() || at.model() != this || at.internalId() == GroupRowId)
            continue;
        const int groupRow = int(at.internalId() - 1);
        if (groupRow >= FGroups.size() || at.row() >= FGroups[groupRow].Group.Hits.size())
            continue;
        const TFtHit& hit = FGroups[groupRow].Group.Hits[at.row()];
        if (hit.Snippet.isEmpty() && hit.DocId != 0 && !FAsked.contains(hit.DocId)) {
            FAsked.insert(hit.DocId);
            rows.append(hit.DocId);
        }
    }
    return rows;
}

// When AHits holds the same DocId twice, the later entry wins. The stored pointers point into
// AHits and are used only during this call. Part and File are not copied, so a hit keeps its
// place; every hit in any group with that DocId is updated and signalled.
void TTextHitsModel::SetSnippets(const QList<TFtHit>& AHits)
{
    QHash<qint64, const TFtHit*> byRow;
    for (const TFtHit& hit : AHits)
        byRow.insert(hit.DocId, &hit);
    for (int g = 0; g < FGroups.size(); ++g) {
        QList<TFtHit>& hits = FGroups[g].Group.Hits;
        for (int h = 0; h < hits.size(); ++h) {
            const TFtHit* made = byRow.value(hits[h].DocId);
            if (!made || hits[h].DocId == 0)
                continue;
            hits[h].Snippet = made->Snippet;
            hits[h].Marks = made->Marks;
            hits[h].Phrase = made->Phrase;
            hits[h].Position = made->Position;
            hits[h].Length = made->Length;
            const QModelIndex at = index(h, 0, index(g, 0));
            emit dataChanged(at, at);
        }
    }
}

// A publication row opens at its first hit. ABookId and ATarget must not be null. Both are written
// before the hit check, so a group without hits still yields its book id and an empty target.
bool TTextHitsModel::Target(const QModelIndex& AIndex, int* ABookId, TReaderTarget* ATarget) const
{
    if (!AIndex.isValid() || AIndex.model() != this)
        return false;
    const bool hit = AIndex.internalId() != GroupRowId;
    const int groupRow = hit ? int(AIndex.internalId() - 1) : AIndex.row();
    if (groupRow < 0 || groupRow >= FGroups.size())
        return false;
    const TFtGroup& group = FGroups.at(groupRow).Group;
    *ABookId = group.BookId;
    *ATarget = TReaderTarget();
    const int hitRow = hit ? AIndex.row() : 0;
    if (hitRow < 0 || hitRow >= group.Hits.size())
        return true; // a publication without hits listed opens as usual
    const TFtHit& h = group.Hits.at(hitRow);
    // PDF hits address a page and a character range. Any other kind addresses a file inside the
    // publication.
    if (group.Kind == TFtKind::Pdf) {
        ATarget->Page = h.Part;
        ATarget->Position = h.Position;
        ATarget->Length = h.Length;
    } else {
        ATarget->File = h.File;
    }
    ATarget->Words = TargetWords(h, FTerms);
    return true;
}

// For PDF the place shows the page number from Part; for other kinds the %s placeholder takes the
// hit's file name.
QString TTextHitsModel::PlaceText(TFtKind AKind, const TFtHit& AHit)
{
    if (AKind == TFtKind::Pdf)
        return Filled("Strana %d", QString::number(AHit.Part));
    return TranslateText(QStringLiteral("Soubor %s")).replace(QStringLiteral("%s"), AHit.File);
}

QString TTextHitsModel::CountText(TFtKind AKind, int AHitCount)
{
    return Filled(AKind == TFtKind::Pdf ? "Stran s nálezem: %d" : "Souborů s nálezem: %d",
                  QString::number(AHitCount));
}

QString TTextHitsModel::HitText(TFtKind AKind, const TFtHit& AHit)
{
    const QString place = PlaceText(AKind, AHit);
    return AHit.Snippet.isEmpty() ? place : place + QStringLiteral(": ") + AHit.Snippet;
}

// Only the place is HTML-escaped here; the snippet comes from SnippetHtml as is. The delegate lays
// this out to paint hit rows and to size them.
QString TTextHitsModel::HitHtml(TFtKind AKind, const TFtHit& AHit)
{
    const QString place = QStringLiteral("<span style=\"color:#555555\">") +
                          PlaceText(AKind, AHit).toHtmlEscaped() + QStringLiteral("</span>");
    return AHit.Snippet.isEmpty() ? place : place + QStringLiteral("&nbsp; ") + AHit.SnippetHtml();
}

// Words are taken in this order: the hit's phrase, quoted phrases of two or more words, the marked
// spans of the snippet, then every typed word. Duplicates are compared without case, and the first
// spelling is kept. For example, with ATerms `"red fox" den*`, splitting at quotes gives ["", "red
// fox", " den*"], so "red fox" is added. Splitting at separators then adds "red" and "fox", and
// "den" without the star, because * is not a word character.
QStringList TTextHitsModel::TargetWords(const TFtHit& AHit, const QString& ATerms)
{
    QStringList words;
    const auto add = [&words](const QString& AWord) {
        const QString w = AWord.trimmed();
        if (!w.isEmpty() && !words.contains(w, Qt::CaseInsensitive))
            words.append(w);
    };
    // Built once for all calls. The Unicode option lets \w match accented letters, so those words
    // are not split apart.
    static const QRegularExpression separators(QStringLiteral("[^\\w]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    // A phrase is looked for whole: as the text has it, else as typed.
    add(AHit.Phrase);
    const QStringList quoted = ATerms.split(QLatin1Char('"'));
    // Odd pieces lie between quotes. A one-word quoted phrase is skipped here because the word is
    // added later anyway.
    for (int i = 1; i < quoted.size(); i += 2) {
        const QStringList phrase = quoted[i].split(separators, Qt::SkipEmptyParts);
        if (phrase.size() > 1)
            add(phrase.join(QLatin1Char(' ')));
    }
    // Each mark is a (start, length) pair into the snippet, so the word is taken as the snippet
    // spells it.
    for (const auto& mark : AHit.Marks)
        add(AHit.Snippet.mid(mark.first, mark.second));
    for (const QString& w : ATerms.split(separators, Qt::SkipEmptyParts))
        add(w);
    return words;
}

// Top-level rows carry internal id 0, and a hit carries its group's row + 1. For example, hit 3 of
// group 2 becomes createIndex(3, 0, 3).
QModelIndex TTextHitsModel::index(int ARow, int AColumn, const QModelIndex& AParent) const
{
    if (AColumn != 0 || ARow < 0)
        return {};
    if (!AParent.isValid())
        return ARow < FGroups.size() ? createIndex(ARow, 0, GroupRowId) : QModelIndex();
    if (AParent.internalId() != GroupRowId || AParent.row() >= FGroups.size())
        return {};
    if (ARow >= FGroups.at(AParent.row()).Group.Hits.size())
        return {};
    return createIndex(ARow, 0, quintptr(AParent.row()) + 1);
}

// Hit rows get their parent from the id: 3 - 1 = group row 2. Publication rows have no parent.
QModelIndex TTextHitsModel::parent(const QModelIndex& AChild) const
{
    if (!AChild.isValid() || AChild.internalId() == GroupRowId)
        return {};
    return createIndex(int(AChild.internalId() - 1), 0, GroupRowId);
}

// Hit rows have no children.
int TTextHitsModel::rowCount(const QModelIndex& AParent) const
{
    if (!AParent.isValid())
        return int(FGroups.size());
    if (AParent.internalId() != GroupRowId || AParent.row() >= FGroups.size())
        return 0;
    return int(FGroups.at(AParent.row()).Group.Hits.size());
}

int TTextHitsModel::columnCount(const QModelIndex& AParent) const
{
    Q_UNUSED(AParent);
    return 1;
}

// BookIdRole and IsHitRole are answered for both levels, so the delegate can tell rows apart with
// one call.
QVariant TTextHitsModel::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid())
        return {};
    const bool hit = AIndex.internalId() != GroupRowId;
    const int groupRow = hit ? int(AIndex.internalId() - 1) : AIndex.row();
    if (groupRow < 0 || groupRow >= FGroups.size())
        return {};
    const TRow& row = FGroups.at(groupRow);
    if (ARole == BookIdRole)
        return row.Group.BookId;
    if (ARole == IsHitRole)
        return hit;
    if (hit) {
        if (AIndex.row() >= row.Group.Hits.size())
            return {};
        const TFtHit& h = row.Group.Hits.at(AIndex.row());
        switch (ARole) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
        case Qt::ToolTipRole:
            return HitText(row.Group.Kind, h);
        case HtmlRole:
            return HitHtml(row.Group.Kind, h);
        case PlaceRole:
            return PlaceText(row.Group.Kind, h);
        default:
            return {};
        }
    }
    switch (ARole) {
    case Qt::DisplayRole:
        // A publication the catalogue did not name shows its numeric id.
        return row.Book.Name.isEmpty() ? QString::number(row.Group.BookId) : row.Book.Name;
    case Qt::AccessibleTextRole: {
        QStringList parts{row.Book.Name, row.Book.Author,
                          CountText(row.Group.Kind, row.Group.HitCount)};
        // An unnamed or authorless publication leaves no empty item between the commas.
        parts.removeAll(QString());
        return parts.join(QStringLiteral(", "));
    }
    case AuthorRole:
        return row.Book.Author;
    case CountTextRole:
        return CountText(row.Group.Kind, row.Group.HitCount);
    case Qt::DecorationRole:
        // Without a cover callback the image is null, and the delegate paints a grey box.
        return FCover ? FCover(row.Group.BookId) : QImage();
    default:
        return {};
    }
}
