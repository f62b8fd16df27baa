// One publication of the simulated catalogue: every member the service lists, the files it
// serves for it, and who may see it. The per-account flags (accessAllowed,
// accessAllowedOnDevice) are not stored here; the simulator works them out for each request.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

class TSimPublication
{
public:
    int Id = 0;
    int Version = 1;
    int Format = 4; // 4-6 PDF, 10-12 HTML5 package
    QString Name;
    int CategoryId = 0;
    bool Encrypted = false;
    bool IsFree = false;
    bool Approved = true;
    bool LoginRequired = false;
    bool HiddenForWindowsDesktop = false;
    std::optional<qint64> FileSize; // unset: the size of the served file; null when none
    QString Annotation;
    QString Author;
    QString Publisher;
    QJsonValue Year = QString(); // text, or a number as some entries carry
    QString IsbnIos;
    qint64 LastUpdate = 0; // Unix seconds
    QString Category;
    int DemoPublicationId = 0; // 0: sent as null
    std::optional<double> Price;
    bool IsDemo = false;
    QJsonObject Translations; // {"EN": {"name", "annotation", "cover"}}; empty: sent as null
    QStringList Tags;
    QList<int> ShowInCategories;

    QList<int> VisibleTo; // account ids that see it; empty: everyone

    // What the simulator serves at link and cover. A missing cover file is drawn on first
    // request when CoverColor is valid.
    QString FilePath;
    QByteArray FileData; // used when FilePath is empty
    QString CoverPath;
    QByteArray CoverData;
    QColor CoverColor;
    QMap<QString, QString> TranslatedCoverPaths; // "EN" -> file, served at /covers/<id>-en.png

    // Members replacing the generated ones (a test can send nulls, wrong types, extra members);
    // "{base}" in their text becomes the simulator's base URL. Removed leaves members out.
    QJsonObject Overrides;
    QStringList Removed;

    bool IsHtml5() const { return Format >= 10 && Format <= 12; }
    QString LinkPath() const;     // "/download/<id>.pdf" or ".zip"
    QString CoverUrlPath() const; // "/covers/<id>.png"
    qint64 ServedSize() const;    // -1 when nothing is served
    // AServedSize: ServedSize(), passed in so that a long list can share one look-up per file.
    QJsonObject ToJson(const QString& ABaseUrl, bool AAccessAllowed, bool AAccessOnDevice,
                       qint64 AServedSize) const;
};
