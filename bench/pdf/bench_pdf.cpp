// Times the PDF reader on one real file: first page painted after opening, turning to a page
// that is not cached, the first screenful of thumbnails, a full-text search (first and
// repeated, against QtPdf's own extraction of every page) and the memory the open document
// holds. Prints "key value" lines for bench/pdf/run.sh, which runs the baselines.
//   bench_pdf FILE PAGE TURN_TO [WORD]
// A very large page (its first page) at a fixed zoom: time to the first picture and to the
// sharp view after the zoom and after a jump to the page's middle, then the peak memory after
// scrolling across it; and the drawing such a page is made of.
//   bench_pdf --large FILE ZOOM_PERCENT
//   bench_pdf --make-large FILE
// The continuous view at fit width: the frame of a scroll step (a wheel notch) with the pages
// around the view drawn, then the memory after scrolling from the first page to the last against
// the memory after the first page.
//   bench_pdf --continuous FILE
#include "BenchClock.h"
#include "FindForm.h"
#include "PDFReaderForm.h"
#include "PdfPageView.h"
#include "pdf/PdfTextPrefetch.h"
#include "pdf/PdfTiles.h"
#include "pdf/PdfZoomLayout.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfWriter>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <ctime>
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

// When the view first paints with something to show for all of it in view, since Reset.
class TLargePaintClock : public QObject
{
public:
    TLargePaintClock(QWidget* AView, const QElapsedTimer& AClock, std::function<bool()> AShown)
        : FView(AView), FClock(AClock), FShown(std::move(AShown))
    {
        AView->installEventFilter(this);
    }
    void Reset() { FFirstNs = -1; }
    double FirstMs() const { return FFirstNs / 1e6; }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        if (FFirstNs < 0 && AWatched == FView && AEvent->type() == QEvent::Paint && FShown())
            FFirstNs = FClock.nsecsElapsed();
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    QWidget* FView;
    const QElapsedTimer& FClock;
    std::function<bool()> FShown;
    qint64 FFirstNs = -1;
};

void Print(const char* AKey, double AValue)
{
    std::printf("%s %.1f\n", AKey, AValue);
    std::fflush(stdout);
}

long PeakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// An engineering drawing on the largest page there is (200 inches square): a fine grid,
// outlines, circles and labels, some thousands of objects, as such drawings have.
void MakeLarge(const QString& AFile)
{
    QPdfWriter writer(AFile);
    writer.setResolution(72);
    const int side = 14400;
    writer.setPageSize(QPageSize(QSizeF(side, side), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    p.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator rng(16);
    p.setPen(QPen(QColor(0x80, 0xA0, 0xC0), 0.5));
    for (int at = 0; at <= side; at += 100) {
        p.drawLine(at, 0, at, side);
        p.drawLine(0, at, side, at);
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(24);
    p.setFont(font);
    for (int i = 0; i < 60; ++i) {
        QPainterPath outline;
        const QPointF c(rng.bounded(side), rng.bounded(side));
        outline.moveTo(c);
        for (int k = 0; k < 12; ++k)
            outline.lineTo(c + QPointF(rng.bounded(3000) - 1500, rng.bounded(3000) - 1500));
        outline.closeSubpath();
        p.setPen(QPen(Qt::darkGray, 4));
        p.setBrush(QColor::fromHsv(int(rng.bounded(360)), 60, 235, 160));
        p.drawPath(outline);
    }
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 1500; ++i) {
        const QPointF c(rng.bounded(side), rng.bounded(side));
        const double r = 20 + rng.bounded(300);
        p.setPen(QPen(QColor::fromHsv(int(rng.bounded(360)), 200, 150), 2));
        p.drawEllipse(c, r, r);
        p.setPen(Qt::black);
        p.drawText(c + QPointF(r + 6, 8), QStringLiteral("D%1 r=%2").arg(i).arg(int(r)));
    }
}

// The large-page case. The window opens fitted to the page; then the zoom is set and timed,
// then a jump to the middle of the page, then a walk across it.
int RunLarge(const QString& AFile, int AZoomPercent)
{
    const int item = AZoomPercent >= 200   ? TPdfZoomLayout::Zoom200
                     : AZoomPercent >= 150 ? TPdfZoomLayout::Zoom150
                     : AZoomPercent >= 125 ? TPdfZoomLayout::Zoom125
                                           : TPdfZoomLayout::Zoom100;
    auto* reader = new TPDFReaderForm;
    reader->resize(1200, 900);
    QSignalSpy painted(reader, &TPDFReaderForm::PagePainted);
    QSignalSpy sharp(reader, &TPDFReaderForm::VisibleSharp);
    QSignalSpy thumbs(reader, &TPDFReaderForm::ThumbnailReady);
    QElapsedTimer clock;
    clock.start();
    reader->OpenBookFile(AFile, 1);
    if (!WaitFor(
            reader, &TPDFReaderForm::PagePainted, [&] { return !painted.isEmpty(); }, 300000))
        return 1;
    Print("large_open_ms", clock.nsecsElapsed() / 1e6);
    // The page's thumbnail is drawn next; the timings below start once it is.
    if (!WaitFor(
            reader, &TPDFReaderForm::ThumbnailReady, [&] { return !thumbs.isEmpty(); }, 300000))
        return 1;
    Print("large_thumb_ms", clock.nsecsElapsed() / 1e6);
    TPdfPageView* view = reader->PageView();
    auto* combo = reader->findChild<QComboBox*>(QStringLiteral("ComboBoxZoom"));
    auto* area = reader->findChild<QScrollArea*>(QStringLiteral("ScrollBox1"));
    const TPdfTiles& tiles = reader->Tiles();
    // Times to the first paint of the view with a picture of all of it in view, and to the
    // sharp view, after AStep.
    TLargePaintClock paints(view, clock,
                            [&] { return tiles.HasPicture(view->VisibleDeviceRect()); });
    auto timed = [&](const char* AName, const std::function<void()>& AStep) {
        sharp.clear();
        clock.restart();
        paints.Reset();
        AStep();
        // BENCH_SHOTS=DIR: the window as the coarse picture shows, then sharp, for a person to
        // look at (this slows the timing down).
        const QString shots = qEnvironmentVariable("BENCH_SHOTS");
        auto shot = [&](const char* AWhat) {
            reader->grab().save(QStringLiteral("%1/pdf-%2-%3-%4.png")
                                    .arg(shots, QLatin1String(AName))
                                    .arg(AZoomPercent)
                                    .arg(QLatin1String(AWhat)));
        };
        if (!shots.isEmpty() &&
            QTest::qWaitFor([&] { return tiles.HasPicture(view->VisibleDeviceRect()); }, 10000) &&
            !tiles.IsSharp(view->VisibleDeviceRect()))
            shot("coarse");
        const bool ok = WaitFor(
            reader, &TPDFReaderForm::VisibleSharp,
            [&] { return tiles.IsSharp(view->VisibleDeviceRect()); }, 300000);
        const double sharpMs = clock.nsecsElapsed() / 1e6;
        if (!shots.isEmpty())
            shot("sharp");
        // The sharp view's own paint, when nothing came before it.
        if (!ok || !QTest::qWaitFor([&] { return paints.FirstMs() >= 0; }, 10000))
            return false;
        const QRect r = view->VisibleDeviceRect();
        std::printf("%s_first_ms %.1f\n%s_sharp_ms %.1f\n%s_region %d %d %d %d\n", AName,
                    paints.FirstMs(), AName, sharpMs, AName, r.x(), r.y(), r.width(), r.height());
        std::fflush(stdout);
        return true;
    };
    // The first picture after the zoom: the view's paint with something to show.
    if (!timed("zoom", [&] { combo->setCurrentIndex(item); }))
        return 1;
    const QSize full = view->PixelSize();
    std::printf("full_px %d %d\n", full.width(), full.height());
    std::printf("scale %.6f\n", full.width() / view->PagePt().width());
    QScrollBar* across = area->horizontalScrollBar();
    QScrollBar* down = area->verticalScrollBar();
    if (!timed("jump", [&] {
            across->setValue(across->maximum() / 2);
            down->setValue(down->maximum() / 2);
        }))
        return 1;
    // Across the page: a 5 x 5 walk, each view sharp before the next.
    clock.restart();
    for (int i = 0; i < 25; ++i) {
        across->setValue(across->maximum() * (i % 5) / 4);
        down->setValue(down->maximum() * (i / 5) / 4);
        if (!WaitFor(
                reader, &TPDFReaderForm::VisibleSharp,
                [&] { return tiles.IsSharp(view->VisibleDeviceRect()); }, 300000))
            return 1;
    }
    Print("walk_ms", clock.nsecsElapsed() / 1e6);
    Print("tiles_mb", tiles.Bytes() / 1048576.0);
    Print("peak_rss_mb", PeakRssKb() / 1024.0);
    delete reader;
    return 0;
}
// The continuous case.
int RunContinuous(const QString& AFile)
{
    auto* reader = new TPDFReaderForm;
    reader->resize(1200, 900);
    reader->SetContinuous(true);
    reader->findChild<QComboBox*>(QStringLiteral("ComboBoxZoom"))
        ->setCurrentIndex(TPdfZoomLayout::FitWidth);
    QSignalSpy painted(reader, &TPDFReaderForm::PagePainted);
    QSignalSpy thumbs(reader, &TPDFReaderForm::ThumbnailReady);
    QElapsedTimer clock;
    clock.start();
    reader->OpenBookFile(AFile, 1);
    if (!WaitFor(
            reader, &TPDFReaderForm::PagePainted, [&] { return !painted.isEmpty(); }, 120000))
        return 1;
    Print("continuous_first_page_ms", clock.nsecsElapsed() / 1e6);
    auto* area = reader->findChild<QScrollArea*>(QStringLiteral("ScrollBox1"));
    QScrollBar* bar = area->verticalScrollBar();
    // Every page the view holds has its picture at the view's size.
    auto allDrawn = [&] {
        if (reader->StripPages() != reader->StripPagesDrawn())
            return false;
        for (TPdfPageView* view : reader->findChildren<TPdfPageView*>())
            if (view->isVisible() && view->ImagePixelSize() != view->PixelSize())
                return false;
        return true;
    };
    auto waitDrawn = [&] { return QTest::qWaitFor(allDrawn, 60000); };
    if (!waitDrawn() || !QTest::qWaitFor([&] { return thumbs.size() >= 5; }, 60000) ||
        !QTest::qWaitFor([&] { return reader->PageSizesKnown(); }, 60000))
        return 1;
    Print("continuous_sizes_known_ms", clock.nsecsElapsed() / 1e6);
    // What the first page leaves behind once the workers are done with it.
    QTest::qWait(1000);
    const long rssFirst = RssKb();
    Print("rss_first_page_mb", rssFirst / 1024.0);
    Print("pages", reader->PageCount());

    // Frames: one wheel notch at a time, each once the pages around the view are drawn, until
    // the view has passed eight pages. A frame is the scroll and the paint it brings.
    int paints = 0;
    struct TPaintCount : QObject
    {
        int* Count;
        bool eventFilter(QObject*, QEvent* AEvent) override
        {
            if (AEvent->type() == QEvent::Paint)
                ++*Count;
            return false;
        }
    } counter;
    counter.Count = &paints;
    auto watchViews = [&] {
        for (TPdfPageView* view : reader->findChildren<TPdfPageView*>())
            view->installEventFilter(&counter);
    };
    const int notch = bar->singleStep() * QApplication::wheelScrollLines();
    const int end = reader->ContinuousLayout().TopOf(9);
    QList<double> frames;
    QList<double> cpuFrames;
    int pageChanges = 0;
    while (bar->value() < end) {
        if (!waitDrawn())
            return 1;
        watchViews();
        const int page = reader->GetPageNumber();
        paints = 0;
        const double cpu0 = ThreadCpuMs();
        clock.restart();
        bar->setValue(bar->value() + notch);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const double ms = clock.nsecsElapsed() / 1e6;
        cpuFrames.append(ThreadCpuMs() - cpu0);
        if (paints == 0) // the frame never reached the screen
            return 1;
        frames.append(ms);
        pageChanges += reader->GetPageNumber() != page;
    }
    std::sort(frames.begin(), frames.end());
    Print("frames", frames.size());
    Print("frames_page_change", pageChanges);
    std::printf("frame_median_ms %.3f\n", double(frames[frames.size() / 2]));
    std::printf("frame_p95_ms %.3f\n", double(frames[frames.size() * 95 / 100]));
    std::printf("frame_max_ms %.3f\n", double(frames.last()));
    // The UI thread's own work in a frame, whatever else the machine runs meanwhile.
    std::sort(cpuFrames.begin(), cpuFrames.end());
    std::printf("frame_cpu_median_ms %.3f\n", cpuFrames[cpuFrames.size() / 2]);
    std::printf("frame_cpu_max_ms %.3f\n", cpuFrames.last());
    std::fflush(stdout);

    // End to end, a view at a time, each view drawn before the next.
    bar->setValue(0);
    clock.restart();
    const int step = area->viewport()->height();
    int views = 0;
    for (int at = 0; at < bar->maximum() + step; at += step) {
        bar->setValue(std::min(at, bar->maximum()));
        if (!waitDrawn())
            return 1;
        ++views;
    }
    Print("scroll_views", views);
    Print("scroll_ms", clock.nsecsElapsed() / 1e6);
    Print("last_page", reader->GetPageNumber());
    Print("page_views", reader->findChildren<TPdfPageView*>().size());
    // At rest: the reader gives freed memory back a second after the scrolling stops.
    QTest::qWait(2500);
    const long rssEnd = RssKb();
    Print("rss_end_mb", rssEnd / 1024.0);
    std::printf("rss_ratio %.3f\n", double(rssEnd) / rssFirst);
    Print("peak_rss_mb", PeakRssKb() / 1024.0);
    delete reader;
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--make-large") {
        MakeLarge(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    if (argc == 3 && QByteArray(argv[1]) == "--continuous") {
        TPdfTextPrefetch::SetHelperPath(QStringLiteral(EKV_PDFTEXT_HELPER));
        return RunContinuous(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 4 && QByteArray(argv[1]) == "--large")
        return RunLarge(QString::fromLocal8Bit(argv[2]), atoi(argv[3]));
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
