/*
 * Checks how page pictures are recoloured for each page theme and how theme names convert. The
 * colours test fills a small RGB32 picture with one colour, applies a theme through
 * TPageThemes::Apply and compares a pixel with the expected colour. For night it also checks that
 * hue and saturation survive while lightness is mirrored. The formats test sends other pixel
 * formats through the same call, and names checks that each theme survives Name followed by
 * FromName.
 */
#include "pdf/PageTheme.h"

#include <QColor>
#include <QtTest>

class TestPageTheme : public QObject
{
    Q_OBJECT

private slots:
    void colours_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QColor>("in");
        QTest::addColumn<QColor>("out");
        const int day = int(TPageTheme::Day), sepia = int(TPageTheme::Sepia),
                  night = int(TPageTheme::Night);
        QTest::newRow("day keeps red") << day << QColor(200, 30, 40) << QColor(200, 30, 40);
        QTest::newRow("night: white paper turns black")
            << night << QColor(Qt::white) << QColor(Qt::black);
        QTest::newRow("night: black text turns white")
            << night << QColor(Qt::black) << QColor(Qt::white);
        // Night mirrors HSL lightness: a grey of 64 becomes 255 − 64 = 191.
        QTest::newRow("night: grey mirrors")
            << night << QColor(64, 64, 64) << QColor(191, 191, 191);
        // 128,0,0 has lightness 64 and full saturation; mirrored to lightness 191 at the same hue
        // and saturation, it comes out as 255,127,127.
        QTest::newRow("night: dark red turns light red")
            << night << QColor(128, 0, 0) << QColor(255, 127, 127);
        // Pure blue sits at mid lightness, so mirroring leaves it where it is.
        QTest::newRow("night: pure blue stays blue")
            << night << QColor(0, 0, 255) << QColor(0, 0, 255);
        QTest::newRow("sepia: white becomes paper")
            << sepia << QColor(Qt::white) << QColor(0xF4, 0xEA, 0xD5);
        QTest::newRow("sepia: black stays") << sepia << QColor(Qt::black) << QColor(Qt::black);
    }
    void colours()
    {
        QFETCH(int, theme);
        QFETCH(QColor, in);
        QFETCH(QColor, out);
        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(in);
        TPageThemes::Apply(image, TPageTheme(theme));
        QCOMPARE(QColor(image.pixel(2, 1)), out);
        // Hue and saturation survive the night.
        if (theme == int(TPageTheme::Night) && in.hslSaturation() > 0 && in.lightness() != 0 &&
            in.lightness() != 255) {
            // Greys have no hue, and pure black or white lose it, so only saturated colours
            // between the extremes get this check.
            const QColor o(image.pixel(0, 0));
            QCOMPARE(o.hslHue(), in.hslHue());
            QVERIFY(qAbs(o.hslSaturation() - in.hslSaturation()) <= 2);
            QVERIFY(qAbs(o.lightness() - (255 - in.lightness())) <= 1);
        }
    }

    // Other formats are converted; transparency is kept (premultiplied channels stay within it).
    void formats()
    {
        QImage grey(4, 4, QImage::Format_Grayscale8);
        grey.fill(Qt::white);
        TPageThemes::Apply(grey, TPageTheme::Night);
        QCOMPARE(QColor(grey.pixel(1, 1)), QColor(Qt::black));

        QImage half(2, 2, QImage::Format_ARGB32_Premultiplied);
        half.fill(QColor(0, 0, 0, 128));
        TPageThemes::Apply(half, TPageTheme::Night);
        // Read back unpremultiplied, so the colour can be compared apart from its alpha.
        const QRgb p = qUnpremultiply(half.pixel(0, 0));
        QCOMPARE(qAlpha(p), 128);
        QCOMPARE(QColor::fromRgba(p).rgb(), QColor(Qt::white).rgb());
    }

    void names()
    {
        for (TPageTheme t : {TPageTheme::Day, TPageTheme::Sepia, TPageTheme::Night})
            QCOMPARE(TPageThemes::FromName(TPageThemes::Name(t)), t);
        // An unknown name falls back to Day.
        QCOMPARE(TPageThemes::FromName(QStringLiteral("purple")), TPageTheme::Day);
    }
};

QTEST_GUILESS_MAIN(TestPageTheme)
#include "tst_pagetheme.moc"
