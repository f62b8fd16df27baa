// The embedded browser of the single sign-on: a web view on a profile of its own (not the
// HTML5 reader's), created on first use, that reports the address of every finished page load.
//
// The profile is off the record: the identity provider's cookies, storage and cache stay in
// memory (the last address of a sign-on carries the account's token, which must not reach a
// file outside the keyed database), and a sign-out drops them all. The storage folder of
// earlier versions is removed when the profile is made. Web security stays the engine's
// default. The service's own CA (the build setting that the rest of the program trusts) is
// trusted here too: a certificate the engine refuses only for an unknown issuer is accepted when
// the chain verifies, host name included, against the program's CA list; every other
// certificate error fails the load.
#pragma once

#include <QWebEngineView>

class QWebEngineCertificateError;
class QWebEngineProfile;

class TSsoBrowser : public QWebEngineView
{
    Q_OBJECT

public:
    explicit TSsoBrowser(QWidget* AParent = nullptr);
    ~TSsoBrowser() override;

    // The current address as the engine holds it (percent-encoded).
    QString Address() const;

    // The sign-on profile, created on first call (UI thread).
    static QWebEngineProfile* Profile();
    static bool HasProfile();
    // Frees the profile; call after every view on it has gone, before the engine stops.
    static void ReleaseProfile();
    // At sign-out: drops the profile and with it the identity provider's session, at once or,
    // while a view still shows a page, when the last view has gone.
    static void Forget();

    // Whether a certificate error may be overridden because the chain verifies against the
    // program's CA list (exposed for tests).
    static bool TrustedByProgramCa(const QWebEngineCertificateError& AError);

signals:
    // Every finished page load, successful or not, with the address the view shows.
    void DidFinishLoad(const QString& AAddress);
};
