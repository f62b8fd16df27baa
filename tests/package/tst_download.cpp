#include "net/FileDownload.h"
#include "tools/service/ServiceSimulator.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

using TResult = TFileDownload::TResult;
Q_DECLARE_METATYPE(TSimScript)
Q_DECLARE_METATYPE(TResult)

namespace {

QByteArray RandomBytes(qsizetype ASize)
{
    QByteArray out(ASize, Qt::Uninitialized);
    QRandomGenerator gen(42);
    gen.fillRange(reinterpret_cast<quint32*>(out.data()), ASize / 4);
    return out;
}

} // namespace

class TestDownload : public QObject
{
    Q_OBJECT

    TServiceSimulator FSim;
    QByteArray FPdf = RandomBytes(3 << 20);
    static constexpr int PdfId = 101;

    QString Url(int AId = PdfId) const
    {
        return FSim.BaseUrl() + QStringLiteral("/download/%1.pdf").arg(AId);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(FSim.Start(), qPrintable(FSim.ErrorString()));
        QSslConfiguration cfg = QSslConfiguration::defaultConfiguration();
        QVERIFY(cfg.addCaCertificates(FSim.CaFile()));
        QSslConfiguration::setDefaultConfiguration(cfg);
        TSimPublication pdf;
        pdf.Id = PdfId;
        pdf.Format = 4;
        pdf.IsFree = true;
        pdf.Name = "Kniha";
        pdf.FileData = FPdf;
        FSim.AddPublication(pdf);
    }
    void cleanup() { FSim.ClearScripts(); }

    void completeTransfer()
    {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        TFileDownload dl{QNetworkRequest(QUrl(Url()))};
        qint64 last = 0;
        int calls = 0;
        dl.SetProgressHandler([&](qint64 AReceived, qint64 ATotal) {
            QVERIFY(AReceived > last);
            QCOMPARE(ATotal, qint64(FPdf.size()));
            last = AReceived;
            ++calls;
        });
        QVERIFY2(dl.Run(&out), qPrintable(dl.ErrorString()));
        QCOMPARE(dl.HttpStatus(), 200);
        QCOMPARE(out.data(), FPdf);
        QCOMPARE(last, qint64(FPdf.size()));
        QVERIFY(calls > 1); // streamed in blocks, not at the end
    }

    void noLength_data()
    {
        QTest::addColumn<int>("framing");
        QTest::newRow("chunked") << int(TSimScript::TFraming::Chunked);
        QTest::newRow("close-delimited") << int(TSimScript::TFraming::CloseDelimited);
    }
    void noLength()
    {
        QFETCH(int, framing);
        FSim.AddScript(TSimScript::NoLength("/download/*", TSimScript::TFraming(framing)));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        TFileDownload dl{QNetworkRequest(QUrl(Url()))};
        QVERIFY2(dl.Run(&out), qPrintable(dl.ErrorString()));
        QCOMPARE(dl.Total(), -1);
        QCOMPARE(out.data(), FPdf);
    }

    // Each of these must fail, whatever arrived on the way.
    void failures_data()
    {
        QTest::addColumn<TSimScript>("script");
        QTest::addColumn<TResult>("result");
        QTest::newRow("truncated")
            << TSimScript::Truncate("/download/*", 100000) << TResult::Incomplete;
        QTest::newRow("html error page")
            << TSimScript::HtmlError("/download/*", 500) << TResult::HttpError;
        QTest::newRow("not found")
            << TSimScript::Reply("/download/*", 404, "<html>404</html>", "text/html")
            << TResult::HttpError;
        QTest::newRow("dropped") << TSimScript::DropConnection("/download/*")
                                 << TResult::NetworkError;
        QTest::newRow("stall before answer")
            << TSimScript::StallRoute("/download/*", -1, 20000) << TResult::TimedOut;
        QTest::newRow("stall in body")
            << TSimScript::StallRoute("/download/*", 200000, 20000) << TResult::TimedOut;
    }
    void failures()
    {
        QFETCH(TSimScript, script);
        QFETCH(TResult, result);
        FSim.AddScript(script);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        TFileDownload dl{QNetworkRequest(QUrl(Url()))};
        dl.SetTransferTimeout(700);
        QElapsedTimer t;
        t.start();
        QVERIFY(!dl.Run(&out));
        FSim.ReleaseStalls();
        QCOMPARE(dl.Result(), result);
        QVERIFY(!dl.ErrorString().isEmpty());
        QVERIFY(t.elapsed() < 10000);
    }

    void unwritableDestination()
    {
        QTemporaryDir dir;
        QFile out(dir.filePath("ro"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.close();
        QVERIFY(out.open(QIODevice::ReadOnly));
        TFileDownload dl{QNetworkRequest(QUrl(Url()))};
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ReadOnly device"));
        QVERIFY(!dl.Run(&out));
        QCOMPARE(dl.Result(), TResult::WriteFailed);
    }

    void cancel()
    {
        FSim.AddScript(TSimScript::StallRoute("/download/*", 1000, 20000));
        std::atomic<bool> stop{false};
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        TFileDownload dl{QNetworkRequest(QUrl(Url()))};
        dl.SetCancelFlag(&stop);
        dl.SetProgressHandler([&](qint64, qint64) { stop = true; });
        QVERIFY(!dl.Run(&out));
        FSim.ReleaseStalls();
        QCOMPARE(dl.Result(), TResult::Cancelled);
    }

    // A server whose certificate no trusted CA signed is refused.
    void untrustedServer()
    {
        TServiceSimulator other;
        TSimStartOptions options;
        options.Cert = TSimCertKind::UnknownCa;
        QVERIFY(other.Start(options));
        TSimPublication pdf = FSim.Publication(PdfId);
        other.AddPublication(pdf);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        TFileDownload dl{
            QNetworkRequest(QUrl(other.BaseUrl() + QStringLiteral("/download/%1.pdf").arg(PdfId)))};
        QVERIFY(!dl.Run(&out));
        QCOMPARE(dl.Result(), TResult::NetworkError);
        QVERIFY(out.data().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDownload)
#include "tst_download.moc"
