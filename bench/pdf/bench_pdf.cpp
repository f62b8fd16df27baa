// Times the PDF reader on one real file: first page painted after opening, turning to a page
// that is not cached, the first screenful of thumbnails, a full-text search (first and
// repeated, against QtPdf's own extraction of every page) and the memory the open document
// holds. Prints "key value" lines for bench/pdf/run.sh, which runs the baselines.
//   bench_pdf FILE PAGE TURN_TO [WORD]
#include "FindForm.h"
#include "PDFReaderForm.h"
#include "PdfPageView.h"
#include "pdf/PdfTextPrefetch.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>

namespace {
long RssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Runs the event loop until APred holds, checked each time ASignal fires. The UI thread then
// wakes at once for the reader's cross-thread events, as in the program; QTest::qWaitFor sleeps
// 10 ms between its checks, which delays every hand-over from the reader's threads.
template <typename TSender, typename TSignal>
bool WaitFor(const TSender* ASender, TSignal ASignal, const std::function<bool()>& APred,
             int ATimeoutMs)
{
    if (APred())
        return true;
    QEventLoop loop;
    QTimer::singleShot(ATimeoutMs, &loop, &QEventLoop::quit);
    const QMetaObject::Connection c = QObject::connect(ASender, ASignal, &loop, [&] {
        if (APred())
            loop.quit();
    });
    loop.exec();
    QObject::disconnect(c);
    return APred();
}

// When the page view first paints a page picture.
class TPaintClock : public QObject
{
public:
    TPaintClock(TPdfPageView* AView, const QElapsedTimer& AClock) : FView(AView), FClock(AClock)
    {
        AView->installEventFilter(this);
    }
    double FirstMs() const { return FFirstNs / 1e6; }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        if (FFirstNs < 0 && AWatched == FView && AEvent->type() == QEvent::Paint &&
            FView->HasImage())
            FFirstNs = FClock.nsecsElapsed();
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    TPdfPageView* FView;
    const QElapsedTimer& FClock;
    qint64 FFirstNs = -1;
};

void Print(const char* AKey, double AValue)
{
    std::printf("%s %.1f\n", AKey, AValue);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_pdf FILE PAGE TURN_TO [WORD]\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int page = atoi(argv[2]);
    const int turnTo = atoi(argv[3]);
    const QString word = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();

    // In the program a reader opens from the main window, which is on screen by then: the
    // styles, fonts and window system are in use. A window of common controls stands for it.
    QWidget mainWindow;
    {
        auto* layout = new QVBoxLayout(&mainWindow);
        layout->addWidget(new QLabel(QStringLiteral("Knihovna")));
        layout->addWidget(new QLineEdit(QStringLiteral("Hledat")));
        auto* combo = new QComboBox;
        combo->addItems({QStringLiteral("100%"), QStringLiteral("200%")});
        layout->addWidget(combo);
        layout->addWidget(new QPushButton(QStringLiteral("Stáhnout")));
        auto* busy = new QProgressBar;
        busy->setRange(0, 0);
        layout->addWidget(busy);
        auto* list = new QListWidget;
        list->addItems({QStringLiteral("1"), QStringLiteral("2")});
        layout->addWidget(list);
        mainWindow.resize(1000, 700);
        mainWindow.show();
        if (!QTest::qWaitForWindowExposed(&mainWindow))
            return 1;
        mainWindow.grab();
    }

    TPdfTextPrefetch::SetHelperPath(QStringLiteral(EKV_PDFTEXT_HELPER));
    const long rssBefore = RssKb();
    auto* reader = new TPDFReaderForm;
    reader->resize(1200, 900);
    QElapsedTimer clock;
    QSignalSpy painted(reader, &TPDFReaderForm::PagePainted);
    QSignalSpy thumbs(reader, &TPDFReaderForm::ThumbnailReady);
    QElapsedTimer sinceOpen;
    qint64 lastThumbNs = 0;
    QObject::connect(reader, &TPDFReaderForm::ThumbnailReady, reader,
                     [&] { lastThumbNs = sinceOpen.nsecsElapsed(); });
    TPaintClock paintClock(reader->PageView(), clock);
    sinceOpen.start();
    clock.start();
    reader->OpenBookFile(file, page);
    if (!WaitFor(
            reader, &TPDFReaderForm::PagePainted, [&] { return !painted.isEmpty(); }, 120000))
        return 1;
    // On the screen: the view's first paint with the picture.
    if (!QTest::qWaitFor([&] { return paintClock.FirstMs() >= 0; }, 120000))
        return 1;
    Print("first_page_ms", paintClock.FirstMs());
    const QSize px = reader->PageView()->PixelSize();
    std::printf("page_px %d %d\n", px.width(), px.height());

    // The first screenful of thumbnails, counted from the start of opening.
    auto* list = reader->findChild<QListView*>(QStringLiteral("lbPages"));
    const int visible = std::min(list->model()->rowCount(), list->viewport()->height() / 150 + 1);
    const bool allThumbs = WaitFor(
        reader, &TPDFReaderForm::ThumbnailReady,
        [&] {
            QSet<int> pages;
            for (const auto& s : thumbs)
                pages.insert(s[0].toInt());
            for (int p = 1; p <= visible; ++p)
                if (!pages.contains(p))
                    return false;
            return true;
        },
        120000);
    if (!allThumbs)
        return 1;
    Print("thumbs_ms", lastThumbNs / 1e6);
    Print("thumbs_count", visible);
    Print("thumb_height_px", 150 - 10);

    // Let prefetching settle, then turn to a page nothing has drawn yet.
    QTest::qWait(300);
    painted.clear();
    clock.restart();
    reader->ChangePage(turnTo);
    if (!WaitFor(
            reader, &TPDFReaderForm::PagePainted, [&] { return !painted.isEmpty(); }, 120000))
        return 1;
    Print("turn_ms", clock.nsecsElapsed() / 1e6);
    const QSize turnPx = reader->PageView()->PixelSize();
    std::printf("turn_px %d %d\n", turnPx.width(), turnPx.height());

    const long rssOpen = RssKb();
    Print("rss_open_mb", (rssOpen - rssBefore) / 1024.0);
    Print("file_mb", QFile(file).size() / 1048576.0);

    if (!word.isEmpty()) {
        // QtPdf's own extraction of every page, on a document of its own.
        {
            QPdfDocument doc;
            doc.load(file);
            clock.restart();
            qint64 chars = 0;
            for (int p = 0; p < doc.pageCount(); ++p)
                chars += doc.getAllText(p).text().size();
            Print("qtpdf_extract_ms", clock.nsecsElapsed() / 1e6);
            Print("chars", chars);
        }
        TfrmFind* find = reader->FindForm();
        clock.restart();
        find->FindText(word);
        Print("search_ms", clock.nsecsElapsed() / 1e6);
        int hits = 0;
        for (int i = 0; i < find->tvFound->topLevelItemCount(); ++i)
            hits += find->tvFound->topLevelItem(i)->childCount();
        Print("search_hits", hits);
        clock.restart();
        find->FindText(word);
        Print("search_again_ms", clock.nsecsElapsed() / 1e6);
    }
    delete reader;
    return 0;
}
