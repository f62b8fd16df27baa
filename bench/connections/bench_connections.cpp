// The clean-up's remove requests ("user/remove-publication/<id>") of N publications (default
// 1,000) sent by one job of the client, against the same requests sent in the same process by
// bare clients over one keep-alive connection:
//   (a) a minimal QNetworkAccessManager loop on a thread of its own;
//   (b) cpp-httplib's blocking client (OpenSSL).
// Same simulator, same TLS trust, same headers. Rounds alternate; medians of the rounds are
// printed with the ratio of the client to (a), and how many connections each round used.
//
//   bench_connections [count] [rounds]
#include "../../tools/service/ServiceSimulator.h"
#include "BenchClock.h"
#include "app/core/SslTrust.h"
#include "net/JobThread.h"
#include "net/RESTClient.h"
#include "net/RESTRequest.h"
#include "net/ServiceApi.h"
#include "store/AppConfig.h"
#include "store/DmMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include <sys/resource.h>
#include <time.h>

namespace {

struct TRound
{
    double Wall = -1; // ms
    double Cpu = -1;  // ms of the whole process (client, simulator, Qt's network threads)
    double Own = -1;  // ms of the thread that sends the requests
    int Failed = 0;
};

QString Resource(int AId)
{
    return QStringLiteral("user/remove-publication/") + QString::number(AId);
}

// Times AWork on its calling thread.
TRound Timed(const std::function<int()>& AWork)
{
    TRound r;
    const double cpu = ProcessCpuMs();
    const double own = ThreadCpuMs();
    QElapsedTimer t;
    t.start();
    r.Failed = AWork();
    r.Wall = t.nsecsElapsed() / 1.0e6;
    r.Own = ThreadCpuMs() - own;
    r.Cpu = ProcessCpuMs() - cpu;
    return r;
}

// The requests as the catalogue job's clean-up sends them, in a job of their own.
class TRemoveJob : public TJobThread
{
public:
    TRemoveJob(int ACount, TRound* AResult) : FCount(ACount), FResult(AResult) {}

protected:
    void Execute() override
    {
        *FResult = Timed([this] {
            int failed = 0;
            for (int id = 1; id <= FCount; ++id) {
                TRESTRequest req(TRESTRequest::TMethod::Get, Resource(id));
                TServiceApi::SetStandardRESTParams(req, QString());
                if (!req.Execute() || req.Response.StatusCode != 200)
                    ++failed;
            }
            return failed;
        });
    }

private:
    int FCount;
    TRound* FResult;
};

TRound Client(int ACount)
{
    TRound r;
    (new TRemoveJob(ACount, &r))->Start();
    TJobThread::WaitForAll(600000);
    return r;
}

// (a): one manager, the same request each time but for its path, one reply at a time.
TRound BareQt(int ACount, const TServiceApi::THeaders& AHeaders)
{
    TRound r;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        r = Timed([&] {
            QNetworkAccessManager manager;
            QNetworkRequest request;
            request.setRawHeader("Accept", TRESTClient::Accept);
            request.setRawHeader("Accept-Charset", TRESTClient::AcceptCharset);
            for (const auto& h : AHeaders)
                request.setRawHeader(TServiceApi::PercentEncodeHeader(h.first),
                                     TServiceApi::PercentEncodeHeader(h.second));
            int failed = 0;
            for (int id = 1; id <= ACount; ++id) {
                request.setUrl(TRESTClient::ResourceUrl(Resource(id)));
                std::unique_ptr<QNetworkReply> reply(manager.get(request));
                QEventLoop loop;
                QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
                if (!reply->isFinished())
                    loop.exec();
                if (reply->error() != QNetworkReply::NoError || reply->readAll().isEmpty())
                    ++failed;
            }
            return failed;
        });
    }));
    thread->start();
    thread->wait();
    return r;
}

// (b): a blocking client of the HTTP library the simulator is built on.
TRound BareHttplib(int ACount, const TServiceApi::THeaders& AHeaders, quint16 APort,
                   const QString& ACaFile)
{
    return Timed([&] {
        httplib::SSLClient client("127.0.0.1", APort);
        client.set_ca_cert_path(ACaFile.toStdString());
        client.enable_server_certificate_verification(true);
        client.set_keep_alive(true);
        httplib::Headers headers{{"Accept", TRESTClient::Accept.toStdString()},
                                 {"Accept-Charset", TRESTClient::AcceptCharset.toStdString()}};
        for (const auto& h : AHeaders)
            headers.emplace(TServiceApi::PercentEncodeHeader(h.first).toStdString(),
                            TServiceApi::PercentEncodeHeader(h.second).toStdString());
        int failed = 0;
        for (int id = 1; id <= ACount; ++id) {
            const auto res = client.Get(("/api/" + Resource(id)).toStdString(), headers);
            if (!res || res->status != 200 || res->body.empty())
                ++failed;
        }
        return failed;
    });
}

double Median(QList<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    return AValues.isEmpty() ? -1 : AValues[AValues.size() / 2];
}

// Connections that carried the requests logged since the last call.
int Connections(TServiceSimulator& ASim)
{
    QSet<quint64> seen;
    for (const TSimRequest& r : ASim.Requests())
        seen.insert(r.Connection);
    ASim.ClearRequests();
    return int(seen.size());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5;

    QTemporaryDir dir;
    TServiceSimulator sim;
    if (count <= 0 || rounds <= 0 || !dir.isValid() || !sim.Start()) {
        std::fprintf(stderr, "usage: bench_connections [count] [rounds]; simulator: %s\n",
                     qPrintable(sim.ErrorString()));
        return 1;
    }
    TAppConfig::Set("EKORVINA_API_BASE_URL", sim.ApiBaseUrl());
    TSslTrust::AddCaFile(sim.CaFile());
    // Signed in, as a clean-up after a sign-out tells the service with the account's token.
    TSimAccount account;
    account.Id = 1;
    account.Email = QStringLiteral("bench@example.org");
    account.Password = QStringLiteral("heslo");
    account = sim.AddAccount(account);
    TdmMain dm(dir.path());
    dmMain = &dm;
    dm.SetValueToUserDefaults(QStringLiteral("userToken"), account.Token);
    const TServiceApi::THeaders headers = TServiceApi::StandardHeaders(account.Token);

    std::printf("%d remove requests a round, %d rounds, alternating; times in ms (wall, "
                "processor time of the whole process, of the sending thread; connections)\n",
                count, rounds);
    const char* names[] = {"client", "bare Qt", "httplib"};
    std::printf("%6s", "round");
    for (const char* name : names)
        std::printf(" | %-8s %6s %6s %4s", name, "cpu", "thread", "conn");
    std::printf("\n");
    QList<double> wall[3], cpu[3], own[3];
    int failed = 0;
    sim.ClearRequests();
    for (int round = 1; round <= rounds; ++round) {
        std::printf("%6d", round);
        for (int k = 0; k < 3; ++k) {
            const TRound r = k == 0   ? Client(count)
                             : k == 1 ? BareQt(count, headers)
                                      : BareHttplib(count, headers, sim.Port(), sim.CaFile());
            failed += r.Failed;
            wall[k] << r.Wall;
            cpu[k] << r.Cpu;
            own[k] << r.Own;
            std::printf(" | %8.0f %6.0f %6.0f %4d", r.Wall, r.Cpu, r.Own, Connections(sim));
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("%6s", "median");
    for (int k = 0; k < 3; ++k)
        std::printf(" | %8.0f %6.0f %6.0f %4s", Median(wall[k]), Median(cpu[k]), Median(own[k]),
                    "");
    std::printf("\n");
    for (int k = 1; k < 3; ++k)
        std::printf("client / %s: %.2fx wall, %.2fx process cpu, %.2fx thread cpu%s\n", names[k],
                    Median(wall[0]) / Median(wall[k]), Median(cpu[0]) / Median(cpu[k]),
                    Median(own[0]) / Median(own[k]), k == 1 ? " (target: wall <= 1.5)" : "");
    std::printf("failed requests: %d\n", failed);
    dmMain = nullptr;
    return failed == 0 ? 0 : 1;
}
