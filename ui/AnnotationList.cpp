/*
 * Presents annotations as a Qt list model filtered by colour, and exports them as Markdown or
 * plain text. FAll holds every annotation and FShown the indexes into FAll of the rows shown;
 * Refilter rebuilds FShown, and each setter wraps its change in a model reset so views read
 * everything again. Place labels are page numbers, or file names through an optional name
 * callback, chosen by FPlaces. Exports ignore the colour filter.
 */
#include "ui/AnnotationList.h"

#include "app/core/KvLang.h"

namespace {

// The source texts are Czech UTF-8; translations keep "%d" or "%s" markers that callers replace
// themselves.
QString Tr(const char* AText)
{
    return TranslateText(QString::fromUtf8(AText));
}

// The quote as one line: the line breaks of the page are no part of it.
QString OneLine(const QString& AText)
{
    QString text = AText;
    // Soft hyphens U+00AD are removed before simplified() collapses every run of whitespace, line
    // breaks included, into one space.
    text.remove(QChar(0x00AD));
    return text.simplified();
}

// Characters Markdown would read as formatting, shown as themselves.
QString MarkdownEscaped(const QString& AText)
{
    // Backslash is in the set as well, so "a_b\" becomes "a\_b\\" and no existing backslash is
    // read as an escape.
    static const QString Special = QStringLiteral("\\`*_[]<>#|~");
    QString out;
    out.reserve(AText.size());
    for (const QChar c : AText) {
        if (Special.contains(c))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

} // namespace

TAnnotationList::TAnnotationList(TPlaces APlaces, QObject* AParent)
    : QAbstractListModel(AParent), FPlaces(APlaces)
{
}

void TAnnotationList::SetFileNames(std::function<QString(const QString&)> ANames)
{
    // A reset, because the place text of every row can change with the names.
    beginResetModel();
    FFileNames = std::move(ANames);
    endResetModel();
}

void TAnnotationList::SetAnnotations(const QList<TAnnotation>& AAll)
{
    beginResetModel();
    FAll = AAll;
    Refilter();
    endResetModel();
}

void TAnnotationList::SetColourFilter(int AColour)
{
    // An unchanged colour returns before any reset; a negative colour shows every annotation.
    if (AColour == FColour)
        return;
    beginResetModel();
    FColour = AColour;
    Refilter();
    endResetModel();
}

void TAnnotationList::Refilter()
{
    FShown.clear();
    FShown.reserve(FAll.size());
    // Shown rows keep the order of FAll.
    for (int i = 0; i < FAll.size(); ++i)
        if (FColour < 0 || FAll[i].Colour == FColour)
            FShown << i;
}

int TAnnotationList::RowOf(qint64 AId) const
{
    // Only shown rows are searched, so an annotation hidden by the colour filter gives -1 like an
    // unknown id.
    for (int row = 0; row < FShown.size(); ++row)
        if (FAll[FShown[row]].Id == AId)
            return row;
    return -1;
}

QString TAnnotationList::PlaceText(const TAnnotation& AAnnotation) const
{
    // An annotation not found gets the same label whether places are pages or files.
    if (!AAnnotation.Found)
        return NotFoundText();
    if (FPlaces == TPlaces::Pages)
        return Tr("Strana %d")
            .replace(QStringLiteral("%d"), QString::number(AAnnotation.Place.StartPart + 1));
    // Without a callback, or when it gives an empty name, the raw file name fills the "Soubor %s"
    // label.
    const QString name = FFileNames ? FFileNames(AAnnotation.File) : QString();
    return name.isEmpty() ? Tr("Soubor %s").replace(QStringLiteral("%s"), AAnnotation.File) : name;
}

QString TAnnotationList::Markdown(const QString& ACitation) const
{
    QString out = QStringLiteral("# ") + MarkdownEscaped(Tr("Zvýraznění a poznámky")) +
                  QStringLiteral("\n\n");
    if (!ACitation.isEmpty())
        out += MarkdownEscaped(ACitation).replace(QLatin1Char('\n'), QStringLiteral("  \n")) +
               QStringLiteral("\n\n");
    // Walks FAll, not FShown, so every annotation is exported whatever colour is shown.
    for (const TAnnotation& a : FAll) {
        // Each entry is a level-two heading "place · colour" followed by its quote as a one-line
        // block quote.
        out += QStringLiteral("## ") + MarkdownEscaped(PlaceText(a)) + QStringLiteral(" · ") +
               MarkdownEscaped(ColourName(a.Colour)) + QStringLiteral("\n\n> ") +
               MarkdownEscaped(OneLine(a.Quote.Exact)) + QStringLiteral("\n\n");
        if (!a.Note.isEmpty()) {
            // A line of its own for each of the note's lines.
            const QStringList lines = a.Note.split(QLatin1Char('\n'));
            for (const QString& line : lines)
                out += MarkdownEscaped(line) + QStringLiteral("  \n");
            out += QLatin1Char('\n');
        }
    }
    return out;
}

QString TAnnotationList::PlainText(const QString& ACitation) const
{
    // Same layout as Markdown without escaping: the quote is indented four spaces and the note
    // follows on a translated "Poznámka:" line.
    QString out = Tr("Zvýraznění a poznámky") + QStringLiteral("\n\n");
    if (!ACitation.isEmpty())
        out += ACitation + QStringLiteral("\n\n");
    for (const TAnnotation& a : FAll) {
        out += PlaceText(a) + QStringLiteral(" · ") + ColourName(a.Colour) +
               QStringLiteral("\n    ") + OneLine(a.Quote.Exact) + QLatin1Char('\n');
        if (!a.Note.isEmpty())
            out += Tr("Poznámka: %s").replace(QStringLiteral("%s"), a.Note) + QLatin1Char('\n');
        out += QLatin1Char('\n');
    }
    return out;
}

// Codes 1 to 3 have their own colours; 0 and any other value fall back to yellow, and ColourName
// keeps the same mapping.
QColor TAnnotationList::Colour(int AColour)
{
    switch (AColour) {
    case 1:
        return QColor(0x6C, 0xD0, 0x5A); // green
    case 2:
        return QColor(0x5A, 0xA8, 0xF0); // blue
    case 3:
        return QColor(0xF0, 0x78, 0xB4); // pink
    default:
        return QColor(0xFF, 0xD8, 0x30); // yellow
    }
}

QString TAnnotationList::ColourName(int AColour)
{
    switch (AColour) {
    case 1:
        return Tr("Zelená");
    case 2:
        return Tr("Modrá");
    case 3:
        return Tr("Růžová");
    default:
        return Tr("Žlutá");
    }
}

QString TAnnotationList::NotFoundText()
{
    return Tr("nenalezeno v této verzi");
}

int TAnnotationList::rowCount(const QModelIndex& AParent) const
{
    // A flat list: any valid parent has no children.
    return AParent.isValid() ? 0 : int(FShown.size());
}

QVariant TAnnotationList::data(const QModelIndex& AIndex, int ARole) const
{
    // Invalid indexes and rows past the filtered list give an empty value.
    if (!AIndex.isValid() || AIndex.row() >= FShown.size())
        return {};
    const TAnnotation& a = At(AIndex.row());
    switch (ARole) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // Place, colour, quote and, when present, the note joined into one string, e.g. "Strana 3,
        // Žlutá: quote — note".
        return PlaceText(a) + QStringLiteral(", ") + ColourName(a.Colour) + QStringLiteral(": ") +
               OneLine(a.Quote.Exact) +
               (a.Note.isEmpty() ? QString() : QStringLiteral(" — ") + a.Note);
    case Qt::ToolTipRole:
        // The tooltip shows the quote with the note after a blank line.
        return OneLine(a.Quote.Exact) +
               (a.Note.isEmpty() ? QString() : QStringLiteral("\n\n") + a.Note);
    case IdRole:
        return a.Id;
    case PlaceRole:
        return PlaceText(a);
    case QuoteRole:
        return OneLine(a.Quote.Exact);
    case NoteRole:
        return a.Note;
    case ColourRole:
        return a.Colour;
    case FoundRole:
        return a.Found;
    default:
        return {};
    }
}
