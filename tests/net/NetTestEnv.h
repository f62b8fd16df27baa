// What the server-communication tests share: a data module on a keyed database in a temporary
// folder, the service simulator over TLS with its CA trusted, and a stand-in main window that
// records what the jobs ask of it.
#pragma once

#include "../../tools/service/ServiceSimulator.h"
#include "app/core/SslTrust.h"
#include "net/JobThread.h"
#include "net/LibraryHost.h"
#include "net/RESTClient.h"
#include "store/AppConfig.h"
#include "store/DmMain.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <functional>
#include <memory>

class TTestHost : public TLibraryHost
{
public:
    int Refreshes = 0;
    QStringList Errors;
    QStringList Shown;
    QList<bool> LoginButtons;
    QString Token;
    int TokenWrites = 0;
    bool OnUiThread = true;

    void RefreshScrollBox() override
    {
        Check();
        ++Refreshes;
    }
    void ShowErrorAndLogout(const QString& AErrorString) override
    {
        Check();
        Errors.append(AErrorString);
    }
    // Shown without signing out.
    void ShowServerError(const QString& AErrorString) override
    {
        Check();
        Shown.append(AErrorString);
    }
    void PrepareLoginButtons(bool AConnected) override
    {
        Check();
        LoginButtons.append(AConnected);
    }
    QString LastUserToken() const override { return Token; }
    void SetLastUserToken(const QString& AToken) override
    {
        Check();
        Token = AToken;
        ++TokenWrites;
    }
    void Reset()
    {
        Refreshes = 0;
        Errors.clear();
        Shown.clear();
        LoginButtons.clear();
        Token.clear();
        TokenWrites = 0;
        OnUiThread = true;
    }

private:
    void Check()
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            OnUiThread = false;
    }
};

class TNetTestEnv
{
public:
    QTemporaryDir Dir;
    std::unique_ptr<TdmMain> Dm;
    TServiceSimulator Sim;
    TTestHost Host;

    static void FixTimeZone()
    {
        // Reports carry the zone's offset; a fixed zone with summer time makes it predictable.
        qputenv("TZ", "Europe/Prague");
        tzset();
    }

    // Before each test: no host calls, scripts, recorded requests, sign-in or time-out left over.
    void Reset()
    {
        Host.Reset();
        Sim.ClearScripts();
        Sim.ClearRequests();
        SetToken(QString());
        TRESTClient::SetTransferTimeout(0);
    }
    bool Init()
    {
        if (!Dir.isValid() || !Sim.Start())
            return false;
        Dm = std::make_unique<TdmMain>(Dir.path() + QStringLiteral("/data"));
        dmMain = Dm.get();
        TAppConfig::Set("EKORVINA_API_BASE_URL", Sim.ApiBaseUrl());
        TAppConfig::Set("EKORVINA_SERVICE_WEB_URL", Sim.BaseUrl());
        if (TSslTrust::AddCaFile(Sim.CaFile()) < 0)
            return false;
        TLibraryHost::Register(&Host);
        return true;
    }

    void Done()
    {
        TJobThread::StopAll();
        TLibraryHost::Unregister(&Host);
        dmMain = nullptr;
        Dm.reset();
        Sim.Stop();
    }

    // Starts the job and waits until every job has ended (UI steps run meanwhile).
    static bool Run(TJobThread* AJob, int ATimeoutMs = 20000)
    {
        AJob->Start();
        return TJobThread::WaitForAll(ATimeoutMs);
    }

    void SetToken(const QString& AToken)
    {
        Dm->SetValueToUserDefaults(QStringLiteral("userToken"), AToken);
    }
};
