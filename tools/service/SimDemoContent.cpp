/*
 * Writes the demo content files: PNG covers, PDF books with an optional outline and a second
 * edition, and HTML5 packages zipped from bundled resources. WritePdf draws its pages into memory
 * with QPdfWriter, appends the outline through TSimPdfOutline::Append, and only then commits the
 * file. WriteHtml5Package fills placeholders in the bundled HTML, adds a two-page PDF attachment
 * made by WritePdf, and zips everything. Text comes from generators seeded by the title, so the
 * second edition differs from the first only in its marked changes. Each file is written to a
 * temporary and then replaces the target whole.
 */
#include "SimDemoContent.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryFile>

#include <zip.h>

#include <iterator>
#include <memory>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in this free function. The call
// registers the bundled web book so that DemoRoot can be read.
static void InitDemoResources()
{
    Q_INIT_RESOURCE(service_demo);
}

namespace {

// Root of the bundled web book inside the Qt resources. Archive entries are stored relative to it.
const char* const DemoRoot = ":/ekv-service-demo/webbook";

bool Commit(QSaveFile& AFile)
{
    return AFile.commit();
}

// Joins AWords random words from the vocabulary, capitalising the first and ending with a period.
// A comma follows about one word in nine. AWords 0 gives an empty string.
QString Paragraph(QRandomGenerator& ARng, int AWords)
{
    const QStringList words = TSimDemoContent::Vocabulary();
    QString text;
    for (int i = 0; i < AWords; ++i) {
        QString w = words.at(int(ARng.bounded(words.size())));
        if (i == 0)
            w[0] = w[0].toUpper();
        text += w;
        text += (i == AWords - 1) ? "." : (ARng.bounded(9) == 0 ? ", " : " ");
    }
    return text;
}

} // namespace

QStringList TSimDemoContent::Vocabulary()
{
    static const QStringList words = {
        "knihovna",   "publikace", "kapitola",  "fotosyntéza", "molekula",    "teorie",
        "experiment", "hypotéza",  "analýza",   "struktura",   "metoda",      "výsledek",
        "energie",    "buňka",     "historie",  "filozofie",   "algoritmus",  "matice",
        "derivace",   "integrál",  "rovnice",   "anatomie",    "srdce",       "ekonomika",
        "trh",        "poptávka",  "nabídka",   "stavba",      "materiál",    "pevnost",
        "university", "library",   "chapter",   "evidence",    "observation", "student",
        "zkouška",    "seminář",   "přednáška", "laboratoř",   "vzorek",      "měření"};
    return words;
}

bool TSimDemoContent::WriteCover(const QString& APath, const QString& ATitle,
                                 const QString& AAuthor, const QColor& AColor)
{
    // A fixed 360 by 512 cover: a vertical gradient from a lighter to a darker shade of AColor, a
    // darker spine strip, and five rings in translucent white.
    QImage img(360, 512, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, img.height());
    g.setColorAt(0, AColor.lighter(130));
    g.setColorAt(1, AColor.darker(140));
    p.fillRect(img.rect(), g);
    p.fillRect(QRect(0, 0, 18, img.height()), AColor.darker(170));
    p.setPen(QPen(QColor(255, 255, 255, 90), 2));
    // The rings move left and up as they grow. i = 0 is centred at 290,420 with radius 40, and i =
    // 4 at 234,380 with radius 128.
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(QPoint(290 - i * 14, 420 - i * 10), 40 + i * 22, 40 + i * 22);

    p.setPen(Qt::white);
    QFont title("DejaVu Sans", 26, QFont::Bold);
    p.setFont(title);
    p.drawText(QRect(40, 60, 290, 260), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, ATitle);
    QFont small("DejaVu Sans", 14);
    p.setFont(small);
    p.drawText(QRect(40, 440, 290, 50), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
               AAuthor);
    // The painter must end before the image is saved.
    p.end();

    QSaveFile f(APath);
    return f.open(QIODevice::WriteOnly) && img.save(&f, "PNG") && Commit(f);
}

// Builds the bookmark list: one level-0 part for every ChaptersPerPart chapters, and one level-1
// entry per chapter, with page numbers that match the pages WritePdf draws.
QList<TSimPdfOutline::TEntry> TSimDemoContent::Outline(int APages, bool ARevised)
{
    static const char* const parts[] = {"Základní pojmy", "Měření a pozorování", "Řešené příklady",
                                        "Souvislosti", "Shrnutí a úlohy"};
    QList<TSimPdfOutline::TEntry> entries;
    for (int page = 1; page <= APages; ++page) {
        // Part names repeat once the five run out.
        const int part = (page - 1) / ChaptersPerPart;
        if ((page - 1) % ChaptersPerPart == 0)
            entries.append({QStringLiteral("Část %1: %2")
                                .arg(part + 1)
                                .arg(QString::fromUtf8(parts[part % int(std::size(parts))])),
                            page, 0});
        // The second edition's foreword follows the title page; every later chapter moves on.
        const int shown = ARevised && page > 1 ? page + 1 : page;
        entries.append({QStringLiteral("Kapitola %1").arg(page), shown, 1});
        if (ARevised && page == 1)
            entries.append({QString::fromUtf8(ForewordTitle), 2, 1});
    }
    // In the first edition, chapter n is on page n.
    if (!ARevised)
        return entries;
    // In the second edition, parts after page 1 move one page later as the chapters did. Chapter 1
    // stays on page 1, the foreword is on page 2, and chapter 2 is on page 3.
    for (TSimPdfOutline::TEntry& e : entries)
        if (e.Level == 0 && e.Page > 1)
            ++e.Page;
    return entries;
}

bool TSimDemoContent::WritePdf(const QString& APath, const QString& ATitle, const QString& AAuthor,
                               int APages, int AImagePages, bool AOutline, bool ARevised)
{
    // The file is opened first, so a path that cannot be written fails before any drawing.
    QSaveFile f(APath);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray written;
    // The PDF goes into memory because the outline is appended to the finished bytes before the
    // file is written.
    QBuffer buffer(&written);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buffer);
        pdf.setTitle(ATitle);
        pdf.setCreator("eKorvina demo service");
        pdf.setPageSize(QPageSize(QPageSize::A5));
        pdf.setResolution(150);
        QPainter p(&pdf);
        const QRect area(0, 0, pdf.width(), pdf.height());
        // Seeded from the title, so the drawn text depends on the title alone.
        QRandomGenerator rng(uint(qHash(ATitle)));
        // The second edition's changes come from a generator of their own, so that the first
        // edition's text is drawn from the same numbers in both.
        QRandomGenerator edits(uint(qHash(ATitle)) ^ 0x5eed2u);
        // A short number taken from the title's hash, used in the example link on each page.
        const QString slug = QString::number(qHash(ATitle) % 100000);
        // Counts printed pages. After the foreword, the count runs one ahead of the chapter
        // number.
        int shownPage = 0;
        const auto footer = [&] {
            p.setFont(QFont("DejaVu Sans", 8));
            p.drawText(QRect(0, area.height() - 40, area.width(), 40), Qt::AlignHCenter,
                       QStringLiteral("— %1 —").arg(shownPage));
        };
        int paragraphs = 0;
        for (int page = 1; page <= APages; ++page) {
            // The foreword page comes before chapter 2, so chapter n prints as page n + 1,
            // matching Outline.
            if (ARevised && page == 2) {
                pdf.newPage();
                ++shownPage;
                p.setFont(QFont("DejaVu Sans", 10, QFont::Bold));
                p.drawText(QRect(0, 0, area.width(), 40), Qt::AlignLeft,
                           QString::fromUtf8(ForewordTitle));
                p.setFont(QFont("DejaVu Serif", 10));
                p.drawText(QRect(0, 50, area.width(), area.height() - 130),
                           Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                           QStringLiteral("Druhé vydání opravuje chyby prvního a některé věty "
                                          "říká jasněji. Kapitoly zůstaly, jen začínají o stranu "
                                          "dál."));
                footer();
            }
            // The first chapter uses the page the writer starts with.
            if (page > 1)
                pdf.newPage();
            ++shownPage;
            int y = 0;
            if (page == 1) {
                p.setFont(QFont("DejaVu Sans", 18, QFont::Bold));
                QRect r;
                p.drawText(area.adjusted(0, 0, 0, -area.height() / 2),
                           Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, ATitle, &r);
                // The title is drawn into the upper half, and r reports the box it took, so the
                // author line goes 20 units below it.
                y = r.bottom() + 20;
                p.setFont(QFont("DejaVu Sans", 11, QFont::Normal, true));
                p.drawText(QRect(0, y, area.width(), 40), Qt::AlignLeft, AAuthor, &r);
                y = r.bottom() + 30;
            }
            p.setFont(QFont("DejaVu Sans", 10, QFont::Bold));
            p.drawText(QRect(0, y, area.width(), 40), Qt::AlignLeft,
                       QStringLiteral("Kapitola %1").arg(page));
            y += 50;
            p.setFont(QFont("DejaVu Serif", 10));
            // Only the first AImagePages chapters get an image; with AImagePages 0, none do.
            if (page <= AImagePages) {
                // Noise does not compress: it makes a large file without many pages.
                QImage img(420, 300, QImage::Format_RGB32);
                for (int iy = 0; iy < img.height(); ++iy) {
                    auto* line = reinterpret_cast<QRgb*>(img.scanLine(iy));
                    for (int ix = 0; ix < img.width(); ++ix)
                        line[ix] = 0xff000000u | rng.generate();
                }
                p.drawImage(QRect(0, y, area.width(), area.width() * 300 / 420), img);
                y += area.width() * 300 / 420 + 20;
            }
            // Paragraphs are added until y comes within 120 of the bottom. The last one may run to
            // 80 above the bottom, which leaves room for the search line and the footer.
            for (int para = 0; y < area.height() - 120; ++para) {
                QString text = Paragraph(rng, 25 + int(rng.bounded(30)));
                // The second paragraph carries the link and is drawn unchanged in both editions.
                if (para == 1)
                    text += QStringLiteral(" Více na https://www.example.com/kniha/%1/strana-%2 .")
                                .arg(slug)
                                .arg(page);
                const QRect box(0, y, area.width(), area.height() - 80 - y);
                const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
                // The first edition's layout decides where each paragraph stands.
                const QRect r = p.boundingRect(box, flags, text);
                // The count runs across the whole book, so omitted and reworded paragraphs are
                // spread over the pages instead of restarting on each page.
                ++paragraphs;
                if (!ARevised || para == 1) {
                    p.drawText(box, flags, text);
                } else if (paragraphs % OmittedEvery == 0) {
                    // Left out: its place stays empty.
                } else if (paragraphs % RewordedEvery == 0) {
                    // Reworded: other words in the same place, no longer than the first edition's.
                    const QString other =
                        Paragraph(edits, qMax(1, int(text.count(QLatin1Char(' '))) - 2));
                    p.drawText(QRect(box.topLeft(), r.size()), flags, other);
                } else {
                    p.drawText(box, flags, text);
                }
                // y always advances by the first edition's box, so pages break in the same places
                // in both editions.
                y = r.bottom() + 16;
            }
            if (page == TextSearchPage) {
                // Below the paragraphs, so that the rest of the book stays as it was drawn.
                p.drawText(QRect(0, area.height() - 78, area.width(), 36),
                           Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                           QString::fromUtf8(TextSearchLine));
            }
            footer();
        }
    }
    buffer.close();
    // Outline entries point at pages by number, so Outline gets the same APages and ARevised that
    // the drawing used.
    if (AOutline && !TSimPdfOutline::Append(written, Outline(APages, ARevised)))
        return false;
    // Nothing reaches APath unless every step succeeds. On failure the QSaveFile is discarded
    // without being committed.
    return f.write(written) == written.size() && Commit(f);
}

bool TSimDemoContent::WriteHtml5Package(const QString& APath, const QMap<QString, QString>& AFields,
                                        QString* AError, bool ARevised)
{
    // Registers the bundled resources before they are listed below.
    InitDemoResources();
    // The chapter's text that the second edition changes.
    QMap<QString, QString> fields = {
        {"FOREWORD", ARevised ? QStringLiteral("Druhé vydání: text je opraven a některé věty "
                                               "jsou řečeny jasněji.")
                              : QString()},
        {"ADVICE", ARevised ? QStringLiteral("Věty, ke kterým se chcete vrátit, si při studiu "
                                             "zvýrazněte a doplňte vlastními poznámkami.")
                            : QStringLiteral("Při studiu si zvýrazněte věty, ke kterým se budete "
                                             "chtít vrátit, a připište k nim vlastní poznámky.")}};
    // The caller's fields are inserted over the defaults, so a caller can replace FOREWORD or
    // ADVICE.
    fields.insert(AFields);
    auto fail = [&](const QString& AWhy) {
        if (AError)
            *AError = AWhy;
        return false;
    };
    // Collect every entry first; libzip reads its sources only when the archive is closed.
    QList<QPair<QString, QByteArray>> entries;
    QDirIterator it(DemoRoot, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return fail("Cannot read " + path);
        QByteArray data = in.readAll();
        if (path.endsWith(".html")) {
            // Each {{KEY}} in the HTML becomes its value, HTML-escaped. Placeholders without a
            // field stay as they are, and files other than HTML are copied byte for byte.
            for (auto f = fields.cbegin(); f != fields.cend(); ++f)
                data.replace("{{" + f.key().toUtf8() + "}}", f.value().toHtmlEscaped().toUtf8());
        }
        // Strips the root and its slash, so a file at DemoRoot/a/b.html is stored as a/b.html.
        entries.append({path.mid(QString(DemoRoot).size() + 1), data});
    }
    if (entries.isEmpty())
        return fail("The demo web book sources are missing");
    {
        // The attachment goes through a temporary path because WritePdf writes only to a file. The
        // temporary is removed when tmp leaves this scope.
        QTemporaryFile tmp;
        if (!tmp.open())
            return fail("Cannot make a temporary file");
        tmp.close();
        if (!WritePdf(tmp.fileName(), "Příloha: " + AFields.value("TITLE"), AFields.value("AUTHOR"),
                      2))
            return fail("Cannot write the attachment");
        QFile att(tmp.fileName());
        att.open(QIODevice::ReadOnly);
        entries.append({"docs/priloha.pdf", att.readAll()});
    }

    // The archive is built under a .part name and renamed over APath at the end, so an existing
    // package is replaced only by a finished one.
    const QString tmpZip = APath + ".part";
    QFile::remove(tmpZip);
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(tmpZip).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return fail("Cannot create " + tmpZip);
    for (const auto& e : entries) {
        zip_source_t* src =
            zip_source_buffer(z, e.second.constData(), zip_uint64_t(e.second.size()), 0);
        if (!src || zip_file_add(z, e.first.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            zip_discard(z);
            return fail("Cannot add " + e.first);
        }
    }
    // zip_close is where the data is actually compressed and written, so write errors surface
    // here.
    if (zip_close(z) != 0) {
        zip_discard(z);
        QFile::remove(tmpZip);
        return fail("Cannot write " + tmpZip);
    }
    // QFile::rename does not overwrite an existing file, so the old package is removed first.
    QFile::remove(APath);
    return QFile::rename(tmpZip, APath) || fail("Cannot move " + tmpZip);
}
