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

static void InitDemoResources()
{
    Q_INIT_RESOURCE(service_demo);
}

namespace {

const char* const DemoRoot = ":/ekv-service-demo/webbook";

bool Commit(QSaveFile& AFile)
{
    return AFile.commit();
}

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
    QImage img(360, 512, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, img.height());
    g.setColorAt(0, AColor.lighter(130));
    g.setColorAt(1, AColor.darker(140));
    p.fillRect(img.rect(), g);
    p.fillRect(QRect(0, 0, 18, img.height()), AColor.darker(170));
    p.setPen(QPen(QColor(255, 255, 255, 90), 2));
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
    p.end();

    QSaveFile f(APath);
    return f.open(QIODevice::WriteOnly) && img.save(&f, "PNG") && Commit(f);
}

QList<TSimPdfOutline::TEntry> TSimDemoContent::Outline(int APages)
{
    static const char* const parts[] = {"Základní pojmy", "Měření a pozorování", "Řešené příklady",
                                        "Souvislosti", "Shrnutí a úlohy"};
    QList<TSimPdfOutline::TEntry> entries;
    for (int page = 1; page <= APages; ++page) {
        const int part = (page - 1) / ChaptersPerPart;
        if ((page - 1) % ChaptersPerPart == 0)
            entries.append({QStringLiteral("Část %1: %2")
                                .arg(part + 1)
                                .arg(QString::fromUtf8(parts[part % int(std::size(parts))])),
                            page, 0});
        entries.append({QStringLiteral("Kapitola %1").arg(page), page, 1});
    }
    return entries;
}

bool TSimDemoContent::WritePdf(const QString& APath, const QString& ATitle, const QString& AAuthor,
                               int APages, int AImagePages, bool AOutline)
{
    QSaveFile f(APath);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray written;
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
        QRandomGenerator rng(uint(qHash(ATitle)));
        const QString slug = QString::number(qHash(ATitle) % 100000);
        for (int page = 1; page <= APages; ++page) {
            if (page > 1)
                pdf.newPage();
            int y = 0;
            if (page == 1) {
                p.setFont(QFont("DejaVu Sans", 18, QFont::Bold));
                QRect r;
                p.drawText(area.adjusted(0, 0, 0, -area.height() / 2),
                           Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, ATitle, &r);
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
            for (int para = 0; y < area.height() - 120; ++para) {
                QString text = Paragraph(rng, 25 + int(rng.bounded(30)));
                if (para == 1)
                    text += QStringLiteral(" Více na https://www.example.com/kniha/%1/strana-%2 .")
                                .arg(slug)
                                .arg(page);
                QRect r;
                p.drawText(QRect(0, y, area.width(), area.height() - 80 - y),
                           Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text, &r);
                y = r.bottom() + 16;
            }
            if (page == TextSearchPage) {
                // Below the paragraphs, so that the rest of the book stays as it was drawn.
                p.drawText(QRect(0, area.height() - 78, area.width(), 36),
                           Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                           QString::fromUtf8(TextSearchLine));
            }
            p.setFont(QFont("DejaVu Sans", 8));
            p.drawText(QRect(0, area.height() - 40, area.width(), 40), Qt::AlignHCenter,
                       QStringLiteral("— %1 —").arg(page));
        }
    }
    buffer.close();
    if (AOutline && !TSimPdfOutline::Append(written, Outline(APages)))
        return false;
    return f.write(written) == written.size() && Commit(f);
}

bool TSimDemoContent::WriteHtml5Package(const QString& APath, const QMap<QString, QString>& AFields,
                                        QString* AError)
{
    InitDemoResources();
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
            for (auto f = AFields.begin(); f != AFields.end(); ++f)
                data.replace("{{" + f.key().toUtf8() + "}}", f.value().toHtmlEscaped().toUtf8());
        }
        entries.append({path.mid(QString(DemoRoot).size() + 1), data});
    }
    if (entries.isEmpty())
        return fail("The demo web book sources are missing");
    {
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
    if (zip_close(z) != 0) {
        zip_discard(z);
        QFile::remove(tmpZip);
        return fail("Cannot write " + tmpZip);
    }
    QFile::remove(APath);
    return QFile::rename(tmpZip, APath) || fail("Cannot move " + tmpZip);
}
