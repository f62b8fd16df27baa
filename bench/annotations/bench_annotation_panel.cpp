// Filling the readers' panel of highlights and notes with a publication's 2,000 annotations: read
// from a keyed database, listed, laid out and painted once. Prints the wall clock and the
// processor time of the median of several fillings.
//   bench_annotation_panel [COUNT]
#include "../BenchClock.h"
#include "store/Annotations.h"
#include "store/DmMain.h"
#include "store/SqlDb.h"
#include "ui/AnnotationPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The first argument sets how many annotations are written; without it there are 2,000.
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    QTemporaryDir dir;
    TSqlDb db;
    db.Open(dir.filePath(QStringLiteral("a.sqlite")), QStringLiteral("klic-1234"));
    TdmMain::SetUpSchema(db);
    // A fixed seed makes every run write the same annotations, so figures from separate runs
    // compare.
    QRandomGenerator random(20261216);
    {
        // One transaction around all the saves commits them together rather than one by one.
        TSqlTransaction tx(db);
        for (int i = 0; i < count; ++i) {
            TAnnotation a;
            a.BookId = 1;
            a.Version = 1;
            a.Place.StartPart = a.Place.EndPart = int(random.bounded(400));
            a.Place.Start = int(random.bounded(3000));
            a.Place.End = a.Place.Start + 60;
            a.Quote.Exact = QStringLiteral("Zvýrazněná věta číslo %1 o několika slovech, jak ji "
                                           "student označil při čtení.")
                                .arg(i);
            a.Quote.Prefix = QStringLiteral("před ní stojí text");
            a.Quote.Suffix = QStringLiteral("a za ní další text");
            // Colours cycle through every colour of the list. Every 50th annotation (i = 0, 50,
            // 100…) is marked not found, and every third one gets a note.
            a.Colour = i % TAnnotationList::ColourCount;
            a.Found = i % 50 != 0;
            if (i % 3 == 0)
                a.Note = QStringLiteral("Poznámka k větě %1").arg(i);
            TAnnotations::Save(db, a);
        }
        tx.Commit();
    }
    TAnnotationPanel panel(TAnnotationList::TPlaces::Pages);
    panel.resize(320, 800);
    panel.show();
    app.processEvents();
    QList<double> wall, cpu;
    for (int round = 0; round < 9; ++round) {
        // Emptying the panel first makes each round fill it from nothing. The events this causes
        // are processed before the clock starts.
        panel.SetAnnotations({});
        app.processEvents();
        QElapsedTimer clock;
        clock.start();
        const double cpu0 = ThreadCpuMs();
        panel.SetAnnotations(TAnnotations::Of(db, 1));
        // Laid out and painted as the window shows it.
        panel.lvAnnotations->viewport()->repaint();
        wall << clock.nsecsElapsed() / 1e6;
        cpu << ThreadCpuMs() - cpu0;
    }
    // With nine rounds, index 4 of the sorted lists is the median and the last entry is the
    // slowest.
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("panel filled with %d annotations (read, listed, painted): median %.1f ms wall, "
                "%.1f ms processor (target <= 50 ms); slowest %.1f ms wall\n",
                int(panel.List()->rowCount()), wall[wall.size() / 2], cpu[cpu.size() / 2],
                wall.last());
    db.Close();
    return 0;
}
