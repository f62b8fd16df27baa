/*
 * Checks the splash window's size, flags and logo placement by grabbing it as an image. It also
 * checks that Remove deletes the window and clears the global frmSplash, and that the app logo is
 * drawn at the requested device pixel ratio.
 */
#include "app/shell/AppLogo.h"
#include "app/shell/SplashForm.h"

#include <QLabel>
#include <QtTest>

class TestSplash : public QObject
{
    Q_OBJECT

private slots:
    void layout()
    {
        TfrmSplash::ShowSplash();
        QVERIFY(frmSplash);
        QCOMPARE(frmSplash->size(), QSize(377, 196));
        QVERIFY(frmSplash->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(frmSplash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // The 110×110 logo is centred: 377/2 − 55 = 133 and 196/2 − 55 = 43.
        QCOMPARE(frmSplash->imgLogo->geometry(), QRect(377 / 2 - 55, 196 / 2 - 55, 110, 110));
        QVERIFY(!frmSplash->imgLogo->pixmap().isNull());

        const QImage shot = frmSplash->grab().toImage();
        QCOMPARE(shot.pixel(2, 2), qRgb(255, 255, 255));
        QCOMPARE(shot.pixel(370, 190), qRgb(255, 255, 255));
        // The logo is drawn in the middle.
        QVERIFY(shot.pixel(377 / 2, 196 / 2) != qRgb(255, 255, 255));

        QPointer<TfrmSplash> shown = frmSplash;
        TfrmSplash::Remove();
        QVERIFY(!frmSplash);
        QVERIFY(!shown);
        // A second Remove with no splash left must not fail.
        TfrmSplash::Remove();
    }

    void logo()
    {
        const QImage logo = TAppLogo::Pixmap(QSize(64, 64), 2).toImage();
        // 64×64 at ratio 2 gives 128 pixels a side. The corner is transparent and the centre
        // opaque.
        QCOMPARE(logo.size(), QSize(128, 128));
        QCOMPARE(qAlpha(logo.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(logo.pixel(64, 64)), 255);
    }
};

QTEST_MAIN(TestSplash)
#include "tst_splash.moc"
