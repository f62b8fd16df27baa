#include "FtText.h"

#include <QDataStream>
#include <QIODevice>

namespace {

bool IsBreak(QChar AC)
{
    return AC == QLatin1Char('\r') || AC == QLatin1Char('\n');
}

bool IsWordChar(QChar AC)
{
    return AC.isLetterOrNumber();
}

// Length of the hyphen and line break at AAt that split a word, 0 when there is none: the
// engine's mark with the breaks after it, or a plain hyphen after a letter, then a line break,
// then a small letter (a capital after it more likely starts a name in a compound).
int SplitAt(const QString& AText, int AAt)
{
    const QChar c = AText.at(AAt);
    int end = AAt + 1;
    if (c == QChar(TFtText::LineEndHyphen)) {
        while (end < AText.size() && IsBreak(AText.at(end)))
            ++end;
        return end - AAt;
    }
    if (c != QLatin1Char('-') || AAt == 0 || !AText.at(AAt - 1).isLetter())
        return 0;
    while (end < AText.size() && (IsBreak(AText.at(end)) || AText.at(end) == QLatin1Char(' ')))
        ++end;
    // At the page's end the next page decides (see Prepare).
    if (end >= AText.size())
        return end - AAt;
    bool broke = false;
    for (int i = AAt + 1; i < end; ++i)
        broke = broke || IsBreak(AText.at(i));
    if (!broke || !AText.at(end).isLower())
        return 0;
    return end - AAt;
}

} // namespace

TFtPartText TFtText::Prepare(const QString& ARaw, const QString& ANextStart)
{
    TFtPartText out;
    out.Body.reserve(ARaw.size());
    int i = 0;
    while (i < ARaw.size()) {
        const int split = SplitAt(ARaw, i);
        if (split == 0) {
            out.Body.append(ARaw.at(i++));
            continue;
        }
        const int tail = i + split;
        if (tail < ARaw.size()) {
            out.Edits.append(TFtEdit{int(out.Body.size()), 0, ARaw.mid(i, split)});
            i = tail;
            continue;
        }
        // The split is the end of the page: the word goes on on the next page.
        int take = 0;
        int lead = 0;
        while (lead < ANextStart.size() && ANextStart.at(lead).isSpace())
            ++lead;
        const bool continues = lead < ANextStart.size() && (ARaw.at(i) == QChar(LineEndHyphen) ||
                                                            ANextStart.at(lead).isLower());
        while (continues && lead + take < ANextStart.size() &&
               IsWordChar(ANextStart.at(lead + take)))
            ++take;
        if (take == 0) {
            out.Body.append(QStringView(ARaw).mid(i));
            break;
        }
        out.Edits.append(TFtEdit{int(out.Body.size()), take, ARaw.mid(i)});
        out.Body.append(ANextStart.mid(lead, take));
        i = int(ARaw.size());
    }
    return out;
}

QString TFtText::Restore(const QString& ABody, const QList<TFtEdit>& AEdits)
{
    QString raw;
    raw.reserve(ABody.size() + AEdits.size() * 3);
    int at = 0;
    for (const TFtEdit& e : AEdits) {
        if (e.Pos < at || e.Pos + e.Len > ABody.size())
            break;
        raw.append(QStringView(ABody).mid(at, e.Pos - at));
        raw.append(e.Orig);
        at = e.Pos + e.Len;
    }
    raw.append(QStringView(ABody).mid(at));
    return raw;
}

int TFtText::RawPosition(int ABodyPos, const QList<TFtEdit>& AEdits)
{
    int shift = 0;
    for (const TFtEdit& e : AEdits) {
        if (e.Pos > ABodyPos || (e.Pos == ABodyPos && e.Len > 0))
            break;
        if (e.Pos + e.Len > ABodyPos)
            return e.Pos + shift; // inside text taken from the next page: the split's place
        shift += int(e.Orig.size()) - e.Len;
    }
    return ABodyPos + shift;
}

QByteArray TFtText::EncodeEdits(const QList<TFtEdit>& AEdits)
{
    if (AEdits.isEmpty())
        return QByteArray();
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << qint32(AEdits.size());
    for (const TFtEdit& e : AEdits)
        out << qint32(e.Pos) << qint32(e.Len) << e.Orig;
    return data;
}

bool TFtText::DecodeEdits(const QByteArray& AData, QList<TFtEdit>* AEdits)
{
    AEdits->clear();
    if (AData.isEmpty())
        return true;
    QDataStream in(AData);
    in.setVersion(QDataStream::Qt_6_4);
    qint32 count = 0;
    in >> count;
    if (count < 0 || count > AData.size())
        return false;
    for (qint32 n = 0; n < count; ++n) {
        qint32 pos = 0, len = 0;
        QString orig;
        in >> pos >> len >> orig;
        if (in.status() != QDataStream::Ok || pos < 0 || len < 0)
            return false;
        AEdits->append(TFtEdit{pos, len, orig});
    }
    return true;
}
