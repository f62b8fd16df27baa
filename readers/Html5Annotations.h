// Highlights and notes in web books, the page's side: a script in a world of its own in every
// frame of the book's files. It reads the text of a frame's document (the same function when a
// highlight is made and when a new version's files are read for placing it again), reports a
// selection as character offsets in that text, and draws the highlights of the frame's file on
// layers of its own: elements holding closed shadow roots, laid over the text and letting every
// pointer event through (one blends the highlights with the page, one shows a note under the
// pointer). The book's scripts see two empty elements of no size at the end of the document and
// nothing of what they draw; no message of theirs reaches the reader.
#pragma once

#include "store/Annotations.h"
#include "ui/AnnotationList.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

class TBookFileGuard;
class QVariant;

namespace THtml5Annotations {
// The script world of the highlights: neither the page's, the reading theme's nor the other
// scripts' of the reader.
constexpr quint32 World = 4;
// Highlight colours (TAnnotationList's), on Ctrl+1..4.
constexpr int Colours = TAnnotationList::ColourCount;

// The publication's web pages relative to its folder, in the order their highlights are listed.
QStringList BookFiles(const QString& ABookDir);

// What a frame shows of each file: the found annotations of AList by their file.
QJsonObject ByFile(const QList<TAnnotation>& AList);

// Run at the creation of every frame's document, in World. AToken starts the console lines
// that report a click on a highlight; ABookDirUrl is the folder as a file: URL ending in "/".
QString FrameScript(const QString& AToken, const QString& ABookDirUrl, const QJsonObject& AByFile);
// Run in the main frame, in World: gives every frame of the book the annotations and draws them.
QString UpdateScript(const QJsonObject& AByFile);
// Run in the main frame, in World: the selection of the frame that has one (the focused first),
// as a JSON text; empty when no frame of the book has selected text.
QString CaptureScript();
// Run in the main frame, in World: scrolls the frame showing AFile to annotation AId and makes
// it flash; true when it was drawn there.
QString FlashScript(const QString& AFile, qint64 AId);
// Run in a document, in World: the document's text as highlights are anchored in it.
QString TextScript();

// A selection as the page reported it.
struct TCapture
{
    QString File; // relative to the publication's folder
    int Start = 0;
    int End = 0;
    QString Text; // the whole document's text
};
// The capture script's answer, when it names a file inside the publication.
std::optional<TCapture> ParseCapture(const QVariant& AValue, const TBookFileGuard& AGuard);

// A new annotation of ABookId at AVersion for ACapture (its quote from the document's text).
TAnnotation NewAnnotation(int ABookId, int AVersion, const QStringList& AFiles,
                          const TCapture& ACapture, int AColour, const QString& ANote);

// A console line of the frame script: a click on highlight AId; false for any other line.
bool ParseOpenReport(const QString& AToken, const QString& AMessage, qint64& AId);
} // namespace THtml5Annotations
