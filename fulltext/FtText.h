// The text of one page or file as the index holds it. Words that a line-end hyphen splits are
// joined, within a page and across the end of a page into the next, so that a search for the
// whole word finds them; the edits that join them are kept so that the page's text exactly as
// the PDF engine gave it can be restored (the reader's own search and its hit positions work
// on that text).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct TFtEdit
{
    int Pos = 0;  // in the indexed text
    int Len = 0;  // characters of the indexed text that replace Orig
    QString Orig; // what the original text had there
    bool operator==(const TFtEdit& A) const
    {
        return Pos == A.Pos && Len == A.Len && Orig == A.Orig;
    }
};

struct TFtPartText
{
    QString Body;
    QList<TFtEdit> Edits;
};

class TFtText
{
public:
    // The PDF engine's mark for a hyphen at a line end (followed by the line break).
    static constexpr char16_t LineEndHyphen = 0xFFFE;

    // The indexed text of ARaw. ANextStart is the start of the following page's text (empty for
    // the last page): a word split at the end of this page is completed from it.
    static TFtPartText Prepare(const QString& ARaw, const QString& ANextStart = QString());
    // The original text back from the indexed text and its edits.
    static QString Restore(const QString& ABody, const QList<TFtEdit>& AEdits);
    // The position in the original text of the character at ABodyPos of the indexed text.
    static int RawPosition(int ABodyPos, const QList<TFtEdit>& AEdits);

    static QByteArray EncodeEdits(const QList<TFtEdit>& AEdits);
    // False when AData is no list of edits.
    static bool DecodeEdits(const QByteArray& AData, QList<TFtEdit>* AEdits);
};
