// Reads page texts in a process of its own while a search reads them here. The engine serialises
// every call within a process, so a second process is the only way to read two pages at once. It
// reads from the last page backwards and hands each page's text to the document's cache; the
// search, going forwards, then finds those pages read. It is stopped once the two meet, and
// whenever it is no longer wanted. Without its program the search simply reads every page here.
// Lives on the UI thread: its output is taken while the search pauses.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QProcess;
class TPdfDocumentText;

class TPdfTextPrefetch : public QObject
{
    Q_OBJECT
public:
    // Fewer pages than this are read here sooner than a process starts.
    static constexpr int MinPages = 16;

    // The program that reads the pages: AFileName itself when set, else "ekorvina-pdftext" beside
    // the binary that holds this code, when there. Empty when there is none.
    static QString HelperPath();
    static void SetHelperPath(const QString& AFileName);

    // One page's text as the program writes it (see TPdfTextFrames).
    static QByteArray Frame(int APage, const QString& AText);
    // TPdfTextFrames::TakeFrames.
    static bool TakeFrames(QByteArray& ABuffer, int APageCount,
                           const std::function<void(int, const QString&)>& AOnPage);

    TPdfTextPrefetch(TPdfDocumentText* AText, const QString& AFileName, int APageCount,
                     QObject* AParent = nullptr);
    ~TPdfTextPrefetch() override;

    // Starts reading from the last page down to AFirstPage, unless that is too few pages or
    // there is no program.
    void Start(int AFirstPage);
    // The search has read up to APage: stops the process once it has nothing left to read.
    void Progress(int APage);
    void Stop();
    bool IsRunning() const;
    // The lowest page handed over so far (page count + 1 when none).
    int LowestPage() const { return FLowest; }

signals:
    void PageRead(int APage);

private:
    void ReadOutput();

    TPdfDocumentText* FText;
    QString FFileName;
    int FPageCount;
    QProcess* FProcess = nullptr;
    QByteArray FBuffer;
    int FLowest;
};
