/*
 * Makes and reloads a test CA and four server certificates in a folder, using OpenSSL with P-256
 * keys and SHA-256 signatures. Ensure first tries to load the CA pair from ca.pem and ca-key.pem,
 * and issues a new self-signed CA only when that fails. Each server certificate is then loaded, or
 * issued and saved when it is missing or when the CA is new. Issue builds every certificate, Pem
 * turns a key or certificate into PEM text, and Save writes the key file before the certificate
 * file through QSaveFile, so each file is replaced whole.
 */
#include "SimCertificates.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

using TKeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using TCertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// Seconds in a day. Validity offsets passed to Issue are seconds relative to now, so -Day means a
// day ago.
constexpr long Day = 24 * 3600;

// Owns a key and its certificate. A default-constructed one has both null; Issue and Load return
// it on any failure, and callers test Cert to detect that.
struct TIssued
{
    TKeyPtr Key{nullptr, &EVP_PKEY_free};
    TCertPtr Cert{nullptr, &X509_free};
};

// File stem for each kind. The return after the switch covers a value outside the four cases.
QString BaseName(TSimCertKind AKind)
{
    switch (AKind) {
    case TSimCertKind::Good:
        return "server";
    case TSimCertKind::WrongHost:
        return "server-wronghost";
    case TSimCertKind::Expired:
        return "server-expired";
    case TSimCertKind::UnknownCa:
        return "server-unknownca";
    }
    return "server";
}

// Builds one extension from its config text in the context ACtx and appends a copy of it to the
// certificate, then frees the built extension.
bool AddExt(X509* ACert, X509V3_CTX* ACtx, int ANid, const char* AValue)
{
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ACtx, ANid, AValue);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(ACert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// Issues a certificate for ASubjectCn. Without AIssuer the certificate signs itself (a CA).
TIssued Issue(const char* ASubjectCn, const char* ASan, long AFrom, long ATo,
              const TIssued* AIssuer)
{
    TIssued out;
    // A fresh P-256 key is made for each certificate, so no two issued certificates share a key.
    out.Key.reset(EVP_EC_gen("P-256"));
    out.Cert.reset(X509_new());
    if (!out.Key || !out.Cert)
        return {};
    X509* x = out.Cert.get();
    // Value 2 means X.509 version 3, which the extensions added below require.
    X509_set_version(x, 2);

    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), &BN_free);
    // At most 63 random bits keep the serial positive and within eight bytes.
    BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(x));
    // AFrom and ATo are offsets from now. For example, the expired plan's -60 * Day and -30 * Day
    // give a window that ended thirty days ago.
    X509_gmtime_adj(X509_getm_notBefore(x), AFrom);
    X509_gmtime_adj(X509_getm_notAfter(x), ATo);
    // The public key must be set before the extensions, because the subject key identifier "hash"
    // is computed from it.
    X509_set_pubkey(x, out.Key.get());

    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("eKorvina test service"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(ASubjectCn), -1, -1, 0);
    // With no issuer the certificate names itself as issuer and is signed with its own key, which
    // makes it a root.
    X509* issuerCert = AIssuer ? AIssuer->Cert.get() : x;
    EVP_PKEY* issuerKey = AIssuer ? AIssuer->Key.get() : out.Key.get();
    X509_set_issuer_name(x, X509_get_subject_name(issuerCert));

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context points the authority key identifier at the issuer's certificate; for a root,
    // that is the certificate itself.
    X509V3_set_ctx(&ctx, issuerCert, x, nullptr, nullptr, 0);
    bool ok = AddExt(x, &ctx, NID_subject_key_identifier, "hash") &&
              AddExt(x, &ctx, NID_authority_key_identifier, "keyid:always");
    // A CA gets certificate-signing usage. A server certificate gets serverAuth and the names in
    // ASan, which clients match against the host they connect to.
    if (!AIssuer) {
        ok = ok && AddExt(x, &ctx, NID_basic_constraints, "critical,CA:TRUE") &&
             AddExt(x, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && AddExt(x, &ctx, NID_basic_constraints, "critical,CA:FALSE") &&
             AddExt(x, &ctx, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
             AddExt(x, &ctx, NID_ext_key_usage, "serverAuth") &&
             AddExt(x, &ctx, NID_subject_alt_name, ASan);
    }
    // Any failed extension or signature returns an empty TIssued, so Save reports it and writes no
    // partial file.
    if (!ok || X509_sign(x, issuerKey, EVP_sha256()) == 0)
        return {};
    return out;
}

// Writes either the unencrypted private key or the certificate into a memory BIO and copies the
// bytes out. On failure it returns an empty array, which WriteFile refuses.
QByteArray Pem(const TIssued& AIssued, bool AKey)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    const int ok = AKey ? PEM_write_bio_PrivateKey(bio.get(), AIssued.Key.get(), nullptr, nullptr,
                                                   0, nullptr, nullptr)
                        : PEM_write_bio_X509(bio.get(), AIssued.Cert.get());
    if (ok != 1)
        return {};
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(len));
}

// QSaveFile keeps the old file until commit succeeds. Empty data counts as failure, so a failed
// Pem never leaves an empty file behind.
bool WriteFile(const QString& APath, const QByteArray& AData, QString* AError)
{
    QSaveFile f(APath);
    if (AData.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(AData) != AData.size() ||
        !f.commit()) {
        if (AError)
            *AError = QStringLiteral("Cannot write %1").arg(APath);
        return false;
    }
    return true;
}

bool Save(const TIssued& AIssued, const QString& ACert, const QString& AKey, QString* AError)
{
    if (!AIssued.Cert) {
        if (AError)
            *AError = QStringLiteral("Cannot make the certificate %1").arg(ACert);
        return false;
    }
    // The key first: a present certificate file means the pair is complete.
    return WriteFile(AKey, Pem(AIssued, true), AError) &&
           WriteFile(ACert, Pem(AIssued, false), AError);
}

// Reads a PEM certificate and key and keeps them only when the key matches the certificate.
// Missing, unreadable or mismatched files give an empty TIssued, which Ensure treats as absent.
TIssued Load(const QString& ACert, const QString& AKey)
{
    TIssued out;
    QFile c(ACert), k(AKey);
    if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly))
        return out;
    const QByteArray cp = c.readAll(), kp = k.readAll();
    std::unique_ptr<BIO, decltype(&BIO_free)> cb(BIO_new_mem_buf(cp.constData(), int(cp.size())),
                                                 &BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> kb(BIO_new_mem_buf(kp.constData(), int(kp.size())),
                                                 &BIO_free);
    out.Cert.reset(PEM_read_bio_X509(cb.get(), nullptr, nullptr, nullptr));
    out.Key.reset(PEM_read_bio_PrivateKey(kb.get(), nullptr, nullptr, nullptr));
    if (!out.Cert || !out.Key || X509_check_private_key(out.Cert.get(), out.Key.get()) != 1)
        return {};
    return out;
}

} // namespace

QString TSimCertificates::CaFile(const QString& ADir)
{
    return QDir(ADir).filePath("ca.pem");
}

QString TSimCertificates::CertFile(const QString& ADir, TSimCertKind AKind)
{
    return QDir(ADir).filePath(BaseName(AKind) + ".pem");
}

// Key files sit next to their certificates, for example server-expired.pem and
// server-expired-key.pem.
QString TSimCertificates::KeyFile(const QString& ADir, TSimCertKind AKind)
{
    return QDir(ADir).filePath(BaseName(AKind) + "-key.pem");
}

bool TSimCertificates::Ensure(const QString& ADir, QString* AError)
{
    const QDir dir(ADir);
    const QString caKeyFile = dir.filePath("ca-key.pem");
    TIssued ca = Load(CaFile(ADir), caKeyFile);
    // Set when the CA is issued here, so that every server certificate below is reissued under it.
    bool newCa = false;
    if (!ca.Cert) {
        // The root is valid from a day ago for ten years, so it is already valid when first used.
        ca = Issue("eKorvina test CA", nullptr, -Day, 3650 * Day, nullptr);
        if (!Save(ca, CaFile(ADir), caKeyFile, AError))
            return false;
        newCa = true;
    }
    const char* san = "IP:127.0.0.1,DNS:localhost";
    struct TPlan
    {
        TSimCertKind Kind;
        const char* Cn;
        const char* San;
        long From, To;
    };
    // WrongHost carries only another name, Expired lies wholly in the past, and UnknownCa is
    // signed by a throwaway CA. The other two are signed by ca.
    const TPlan plans[] = {
        {TSimCertKind::Good, "localhost", san, -Day, 825 * Day},
        {TSimCertKind::WrongHost, "wrong-host.invalid", "DNS:wrong-host.invalid", -Day, 825 * Day},
        {TSimCertKind::Expired, "localhost", san, -60 * Day, -30 * Day},
        {TSimCertKind::UnknownCa, "localhost", san, -Day, 825 * Day},
    };
    // The key and certificate of this CA are never saved, so no client can hold it as trusted.
    TIssued otherCa;
    for (const TPlan& p : plans) {
        const QString certFile = CertFile(ADir, p.Kind), keyFile = KeyFile(ADir, p.Kind);
        // Certificates of an earlier CA would no longer verify: remake them with the new one.
        if (!newCa && Load(certFile, keyFile).Cert)
            continue;
        const TIssued* issuer = &ca;
        if (p.Kind == TSimCertKind::UnknownCa) {
            otherCa = Issue("Unknown test CA", nullptr, -Day, 3650 * Day, nullptr);
            issuer = &otherCa;
        }
        // A failed Issue yields an empty TIssued, which Save reports as a certificate it cannot
        // make.
        if (!Save(Issue(p.Cn, p.San, p.From, p.To, issuer), certFile, keyFile, AError))
            return false;
    }
    return true;
}
