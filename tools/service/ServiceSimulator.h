// A faithful stand-in for the library's web service: HTTPS on 127.0.0.1 with its own test CA,
// the JSON API under /api, cover and publication downloads, the update manifest, and the web
// pages (single sign-on, forgotten password, registration, web library). It keeps state like the
// real service (accounts, tokens, access rights, devices, opened-publication reports), records
// every request, and lets a test script any route's answer and faults.
//
//   TServiceSimulator sim;
//   QVERIFY(sim.Start());
//   TAppConfig::Set("EKORVINA_API_BASE_URL", sim.ApiBaseUrl());
//   TAppConfig::Set("EKORVINA_EXTRA_CA_FILE", sim.CaFile());
//
// Every member may be called from any thread.
#pragma once

#include "SimAccount.h"
#include "SimCategory.h"
#include "SimOpenedReport.h"
#include "SimPublication.h"
#include "SimRequest.h"
#include "SimScript.h"
#include "SimStartOptions.h"

#include <QJsonObject>
#include <QObject>

#include <functional>
#include <memory>

class TServiceSimulator : public QObject
{
    Q_OBJECT

public:
    explicit TServiceSimulator(QObject* AParent = nullptr);
    ~TServiceSimulator() override; // stops

    bool Start(const TSimStartOptions& AOptions = {});
    void Stop(); // prompt even with stalled connections
    bool IsRunning() const;
    QString ErrorString() const;

    quint16 Port() const;
    quint16 PlainPort() const;    // 0 without the plain listener
    QString BaseUrl() const;      // "https://127.0.0.1:PORT"
    QString ApiBaseUrl() const;   // BaseUrl() + "/api"
    QString PlainBaseUrl() const; // "http://127.0.0.1:PLAINPORT"
    QString LibraryUrl() const;   // BaseUrl() + "/library"
    QString CaFile() const;       // PEM of the test CA that signed the server certificate
    QString DataDir() const;
    static QString DefaultDataDir();

    // Back to an empty service (no accounts, publications, categories, reports, scripts or
    // logged requests; default configuration and manifest); keeps running.
    void Reset();

    // Accounts. AddAccount makes up a token when none is given and returns the account as
    // stored; an account with the same e-mail address or id is replaced, devices and all.
    TSimAccount AddAccount(const TSimAccount& AAccount);
    TSimAccount Account(const QString& AEmail) const;
    void SetAccess(int AAccountId, const QList<int>& APublicationIds);
    void SetDeviceLimit(int AAccountId, int ALimit);
    QStringList Devices(int AAccountId, int APublicationId) const; // device ids using it
    QString RenewToken(int AAccountId); // the old token is no longer accepted

    // The catalogue. Publications are listed in the order given.
    void SetPublications(const QList<TSimPublication>& APublications);
    void AddPublication(const TSimPublication& APublication); // replaces one with the same id
    void RemovePublication(int AId);
    QList<TSimPublication> Publications() const; // generated ones too: costly at scale
    int PublicationCount() const;
    TSimPublication Publication(int AId) const;
    void SetCategories(const QList<TSimCategory>& ACategories);
    QList<TSimCategory> Categories() const;
    // The demo catalogue (categories, publications with generated content, demo accounts),
    // plus AExtra generated publications for scale tests (ids from 10001, made from their id
    // whenever asked for, never stored). Content is cached in DataDir().
    bool LoadDemoCatalogue(int AExtra = 0, bool ARevised = false);

    // The nine keys of the client configuration; until set, a default built from BaseUrl().
    void SetClientConfig(const QJsonObject& AData);
    QJsonObject ClientConfig() const;
    // The update manifest (version, subversion, build, url); default: this build's version.
    void SetLatestVersion(const QJsonObject& AManifest);
    QJsonObject LatestVersion() const;
    // The key expected in the "client" header of API requests; empty accepts any.
    void SetClientKey(const QString& AKey);
    // Whether downloads of a publication that is not free need a sign-in with access to it.
    void SetDownloadsRequireAccess(bool AOn);

    QList<TSimOpenedReport> OpenedReports() const;
    void ClearOpenedReports();

    // Scripts apply in the order added; the first that matches a request wins.
    int AddScript(const TSimScript& AScript); // returns an id for RemoveScript
    void RemoveScript(int AId);
    void ClearScripts();
    void ReleaseStalls();     // stalled requests go on with their answers
    int StalledCount() const; // requests stalled right now
    bool WaitForStalled(int ACount, int ATimeoutMs);

    // The request log.
    QList<TSimRequest> Requests() const;
    QList<TSimRequest> RequestsTo(const QString& APath) const;
    int RequestCount() const;
    void ClearRequests();
    // Waits until a logged request at index >= AFrom matches; runs the event loop while it
    // waits when called on the simulator's thread, so that a client there keeps working.
    bool WaitForRequest(const std::function<bool(const TSimRequest&)>& AMatch, int ATimeoutMs,
                        TSimRequest* AFound = nullptr, int AFrom = 0);
    bool WaitForRequest(const QString& APath, int ATimeoutMs, TSimRequest* AFound = nullptr,
                        int AFrom = 0);

signals:
    void RequestReceived(int AIndex); // emitted from the server's threads
    void StallStarted();

private:
    class TState;
    std::unique_ptr<TState> FState;
};
