// iconrender <picture.svg> <out-folder> <name> <size>...
// Writes <out-folder>/<size>x<size>/<name>.png for each size: the picture scaled to the square,
// transparent around it.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Drawing needs no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The variable is set before this constructor because the platform is chosen when the
    // application is created.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program name, picture, folder, name and at least one size make five arguments.
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: iconrender <picture.svg> <out-folder> <name> <size>...\n");
        return 2;
    }
    QSvgRenderer svg(args.at(1));
    if (!svg.isValid()) {
        std::fprintf(stderr, "iconrender: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    for (qsizetype i = 4; i < args.size(); ++i) {
        bool ok = false;
        const int size = args.at(i).toInt(&ok);
        // A size outside 1 to 4096 stops the run with code 2, after any earlier sizes have already
        // been written.
        if (!ok || size <= 0 || size > 4096) {
            std::fprintf(stderr, "iconrender: bad size %s\n", qPrintable(args.at(i)));
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The painter's scope ends before saving, so painting is finished first.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            svg.render(&painter, QRectF(0, 0, size, size));
        }
        // Folder out and size 48 give out/48x48; mkpath creates it along with any missing parents.
        const QString dir = QStringLiteral("%1/%2x%2").arg(args.at(2)).arg(size);
        const QString file = dir + QLatin1Char('/') + args.at(3) + QStringLiteral(".png");
        if (!QDir().mkpath(dir) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "iconrender: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
